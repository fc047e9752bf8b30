#include "platform/caller_link.h"

#include "platform/keyboard.h"
#include "platform/terminal_renderer.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct CallerLinkState {
    CallerLinkKind Kind = CallerLinkKind::Console;
    int Descriptor = -1;
    bool Telnet = false;
};

CallerLinkState Link;

bool NoTerminalType() {
    const char* term = std::getenv("TERM");
    return term == nullptr || *term == '\0';
}

// A socket carries no locale of the caller's terminal: without a TERM that
// tells otherwise, the caller gets the code page 437 a BBS terminal takes.
GlyphEncoding LinkGlyphEncoding(bool socket) {
    GlyphEncoding named;
    if (CharsetNamed(named)) {
        return named;
    }
    if (socket && NoTerminalType()) {
        return GlyphEncoding::Cp437Terminal;
    }
    return ChooseGlyphEncoding();
}

} // namespace

CallerLinkResult AttachCallerLink(CallerLinkKind kind, int descriptor) {
    if (kind == CallerLinkKind::Console) {
        return CallerLinkResult::Attached;
    }
    struct stat info;
    if (descriptor < 0 || fcntl(descriptor, F_GETFD) == -1 || fstat(descriptor, &info) != 0) {
        return CallerLinkResult::NotOpen;
    }
    bool socket = S_ISSOCK(info.st_mode);
    if (!socket && !isatty(descriptor)) {
        return CallerLinkResult::NotSocketOrTerminal;
    }
    Link = {};
    Link.Kind = kind;
    Link.Descriptor = descriptor;
    // A terminal named as telnet has its telnet spoken by whoever serves
    // the terminal (a telnet daemon on a pty): only a socket speaks it here.
    Link.Telnet = kind == CallerLinkKind::Telnet && socket;
    InitKeyboard(descriptor);
    InitRenderer(descriptor, LinkGlyphEncoding(socket));
    return CallerLinkResult::Attached;
}

bool CallerLinkIsTelnet() {
    return Link.Telnet;
}

void ReleaseCallerLink() {
    if (Link.Descriptor < 0) {
        return;
    }
    close(Link.Descriptor);
    Link = {};
}
