// What a piece of test code writes to standard error: runs it with fd 2 on a
// temporary file and returns the file's text. POSIX only.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

template <class Body>
std::string capturedStderr(Body body) {
    std::fflush(stderr);
    char path[] = "/tmp/velstrade-stderr-XXXXXX";
    const int file = mkstemp(path);
    const int saved = dup(2);
    dup2(file, 2);
    body();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(file);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    unlink(path);
    return text.str();
}
