#pragma once
// Whether this machine draws GL on the CPU only: no graphics card that GL
// could draw with (as under Xvfb, in most virtual machines and remote
// desktops), only the software driver.

namespace shell {

// True only when EGL lists its devices and each is the software one; false
// when one is a card or EGL cannot say.
bool only_software_gl();

}  // namespace shell
