// A mount namespace of the test process's own, whose mounts propagate
// nowhere, so that a test may mount over system paths (/dev, a small file
// system) without touching the machine. Needs root. Header only; Linux.
#pragma once

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

// Moves the calling process into a new mount namespace and makes its mounts
// private. Inside a chroot "/" is no mount point and cannot be made private
// itself; there the namespace is taken as it is when none of the mounts the
// process can see is shared with another namespace. Empty when it is done;
// else why not.
inline std::string enterPrivateMountNamespace() {
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) return {};
    if (errno != EINVAL) return std::string("cannot make / private: ") + std::strerror(errno);
    std::ifstream mounts("/proc/self/mountinfo");
    if (!mounts) return "cannot make / private, nor read /proc/self/mountinfo";
    std::string line;
    while (std::getline(mounts, line)) {
        // The optional fields, "shared:N" among them, stand before " - ".
        if (line.substr(0, line.find(" - ")).find(" shared:") != std::string::npos)
            return "cannot make / private (a chroot?), and a mount in sight propagates: " + line;
    }
    return {};
}
