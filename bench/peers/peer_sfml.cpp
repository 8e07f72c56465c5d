// SFML: every sprite a quad of one vertex array, drawn with one call per frame.
#include "bench/peers/harness.hpp"

#include <SFML/Graphics.hpp>

int main(int argc, char** argv) {
    using namespace peers;
    sf::RenderWindow window(sf::VideoMode(kWidth, kHeight), "peers sfml",
                            sf::Style::Titlebar | sf::Style::Close);
    window.setPosition({0, 0}); // every peer at the same place, for screenshots
    window.setVerticalSyncEnabled(false);
    // Zero means no limit. With vertical sync off as well, display() isn't held back to pace the
    // frames, which would otherwise count as drawing time.
    window.setFramerateLimit(0);
    sf::Image image;
    if (!image.loadFromFile(texturePath(argc, argv))) return 1;
    // Black pixels get alpha 0 here, which makes them vanish under BlendAlpha. It has to happen
    // before loadFromImage, since the texture takes its own copy of the pixels.
    image.createMaskFromColor(sf::Color::Black);
    sf::Texture texture;
    if (!texture.loadFromImage(image)) return 1;
    const sf::RenderStates states(sf::BlendAlpha, sf::Transform::Identity, &texture, nullptr);
    const float corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

    for (const int n : counts(argc, argv)) {
        const std::vector<Seed> seeds = makeSeeds(n);
        sf::VertexArray quads(sf::Quads, size_t(n) * 4);
        // SFML reads these coordinates in pixels by default, so the corners are scaled by kSize
        // and not divided by the texture size. Vertex 6 is corner 2 of the second quad and gets
        // (kSize, kSize).
        for (size_t v = 0; v < quads.getVertexCount(); ++v)
            quads[v].texCoords = {corner[v % 4][0] * kSize, corner[v % 4][1] * kSize};
        measure("sfml", n, [&](int frame) {
            sf::Event e;
            // Events are taken off the queue and dropped, a close request included, so the run
            // ends only when the counts are done.
            while (window.pollEvent(e)) {
            }
            window.clear(sf::Color::Black);
            size_t v = 0;
            for (const Seed& s : seeds) {
                const Pos p = place(s, frame);
                const sf::Color col(s.r, s.g, s.b, kAlpha);
                for (int c = 0; c < 4; ++c, ++v) {
                    sf::Vertex& out = quads[v];
                    out.position = {p.x + corner[c][0] * kSize, p.y + corner[c][1] * kSize};
                    out.color = col;
                }
            }
            window.draw(quads, states);
            window.display();
        });
    }
    return 0;
}
