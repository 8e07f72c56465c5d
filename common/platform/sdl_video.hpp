#pragma once
// Starts SDL's video once, with the hints every part of the platform relies on. Whoever needs
// video first calls this; no other place initialises it.
namespace kelpa::platform {

// Raises a platform error when no video driver can be started.
void ensureVideo();
// The same, but reports failure instead of raising (for the message box, which must not fail).
bool tryVideo();

} // namespace kelpa::platform
