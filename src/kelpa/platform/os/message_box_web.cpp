// The browser's message box: a dialog on the page with the same text and an OK button, which
// the page's shell draws (web/shell.html). It does not wait for OK: the page cannot block.
#include <kelpa/platform/os/services.hpp>

#include <emscripten.h>

#include <cstdio>
#include <string>

namespace kelpa::platform {
namespace {

// clang-format off
EM_JS(void, showDialog, (const char* text), {
    const t = UTF8ToString(text);
    if (Module.kelpaMessage) Module.kelpaMessage(t); else alert(t);
});
// clang-format on

struct PageMessageBox final : MessageBox {
    void show(std::string_view text, std::string_view detail) override {
        const std::string s(text);
        std::fprintf(stderr, "%s\n", s.c_str());
        if (!detail.empty())
            std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
        std::fflush(stderr);
        showDialog(s.c_str());
    }
};

} // namespace

MessageBox& realMessageBox() {
    static PageMessageBox box;
    return box;
}

} // namespace kelpa::platform
