// Allegro 5: held bitmap drawing, one al_draw_tinted_bitmap_region per sprite.
#include "bench/peers/harness.hpp"

#include <allegro5/allegro.h>
#include <allegro5/allegro_image.h>

int main(int argc, char** argv) {
    using namespace peers;
    // al_init must succeed before the add-on is set up, and the || keeps that order. The add-on
    // provides the image loaders.
    if (!al_init() || !al_init_image_addon()) {
        std::fprintf(stderr, "allegro: cannot initialise\n");
        return 1;
    }
    // Flags, options and position apply to displays created afterwards, so they precede
    // al_create_display.
    al_set_new_display_flags(ALLEGRO_WINDOWED | ALLEGRO_OPENGL);
    al_set_new_display_option(ALLEGRO_VSYNC, 2, ALLEGRO_SUGGEST); // 2: never wait for vsync
    al_set_new_window_position(0, 0); // every peer at the same place, for screenshots
    ALLEGRO_DISPLAY* display = al_create_display(kWidth, kHeight);
    if (!display) {
        std::fprintf(stderr, "allegro: cannot open a display\n");
        return 1;
    }
    al_set_window_title(display, "peers allegro");
    ALLEGRO_EVENT_QUEUE* events = al_create_event_queue();
    al_register_event_source(events, al_get_display_event_source(display));
    const std::string path = texturePath(argc, argv);
    // Loaded after the display exists, so that Allegro can keep the bitmap as a texture; without a
    // display it would be a memory bitmap, drawn in software.
    ALLEGRO_BITMAP* bitmap = al_load_bitmap(path.c_str());
    if (!bitmap) {
        std::fprintf(stderr, "allegro: cannot load %s\n", path.c_str());
        return 1;
    }
    al_convert_mask_to_alpha(bitmap, al_map_rgb(0, 0, 0));
    // Bitmaps and the default blender work in premultiplied alpha, so the tint is too.
    constexpr float a = kAlpha / 255.0f;

    for (const int n : counts(argc, argv)) {
        const std::vector<Seed> seeds = makeSeeds(n);
        measure("allegro", n, [&](int frame) {
            ALLEGRO_EVENT e;
            // Empties the queue, which would otherwise grow as display events arrive.
            while (al_get_next_event(events, &e)) {
            }
            al_clear_to_color(al_map_rgb(0, 0, 0));
            // While held, draws from one bitmap are gathered into batches; the release below sends
            // them out before the flip.
            al_hold_bitmap_drawing(true);
            for (const Seed& s : seeds) {
                const Pos p = place(s, frame);
                // With a = 192/255, about 0.753, a red of 100 becomes 0.392 * 0.753, about 0.295.
                const ALLEGRO_COLOR tint =
                    al_map_rgba_f(s.r / 255.0f * a, s.g / 255.0f * a, s.b / 255.0f * a, a);
                al_draw_tinted_bitmap_region(bitmap, tint, 0, 0, kSize, kSize, p.x, p.y, 0);
            }
            al_hold_bitmap_drawing(false);
            al_flip_display();
        });
    }
    al_destroy_bitmap(bitmap);
    al_destroy_event_queue(events);
    al_destroy_display(display);
    return 0;
}
