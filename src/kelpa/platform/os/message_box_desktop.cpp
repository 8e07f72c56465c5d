// The desktop's message box: SDL's, drawn with the X server's fonts.
#include <kelpa/platform/os/services.hpp>
#include <kelpa/platform/os/video.hpp>

#include <SDL2/SDL.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace kelpa::platform {
namespace {

// SDL shows the box from a child process and waits for it. A signal that ends the program
// must end the box too, so a child started while a box opens dies with its parent.
pid_t boxParent = 0; // nonzero while a box is being opened

void boxChildStarted() {
    if (boxParent == 0) return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != boxParent) _exit(1); // the parent was gone before the line above
}

// SDL draws a box's text in the character set of the locale the environment names, and the
// texts are UTF-8: under a locale of another encoding (or none, which is C) the box would stop at
// the first character beyond ASCII. For the time of a box, such an environment names C.UTF-8.
class Utf8BoxLocale {
  public:
    Utf8BoxLocale() {
        const locale_t named = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
        const bool utf8 = named != static_cast<locale_t>(0) &&
                          std::strcmp(nl_langinfo_l(CODESET, named), "UTF-8") == 0;
        if (named != static_cast<locale_t>(0)) freelocale(named);
        if (utf8) return;
        if (const char* was = std::getenv("LC_ALL")) saved_ = was;
        setenv("LC_ALL", "C.UTF-8", 1);
        changed_ = true;
    }
    ~Utf8BoxLocale() {
        if (!changed_) return;
        if (saved_)
            setenv("LC_ALL", saved_->c_str(), 1);
        else
            unsetenv("LC_ALL");
    }
    Utf8BoxLocale(const Utf8BoxLocale&) = delete;
    Utf8BoxLocale& operator=(const Utf8BoxLocale&) = delete;

  private:
    std::optional<std::string> saved_;
    bool changed_ = false;
};

struct DesktopMessageBox final : MessageBox {
    void show(std::string_view text, std::string_view detail) override {
        const std::string s(text);
        std::fprintf(stderr, "%s\n", s.c_str());
        if (!detail.empty())
            std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
        std::fflush(stderr);
        // Without a display the stderr line alone serves.
        if (!tryVideo() || videoDrawsNowhere()) return;
        SDL_MessageBoxButtonData ok{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "OK"};
        SDL_MessageBoxData data{};
        data.flags = 0;
        data.title = "kelpa";
        data.message = s.c_str();
        data.numbuttons = 1;
        data.buttons = &ok;
        static const bool watched = pthread_atfork(nullptr, nullptr, boxChildStarted) == 0;
        boxParent = watched ? getpid() : 0;
        int pressed = 0;
        const Utf8BoxLocale locale;
        SDL_ShowMessageBox(&data, &pressed);
        boxParent = 0;
    }
};

} // namespace

MessageBox& realMessageBox() {
    static DesktopMessageBox box;
    return box;
}

} // namespace kelpa::platform
