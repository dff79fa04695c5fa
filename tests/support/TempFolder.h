// A folder of a unit test's own under $TMPDIR (or /tmp), gone with whatever
// is left in it, files and empty folders, when the test ends. Depends on
// POSIX only.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

class TempFolder {
public:
    explicit TempFolder(const char* name = "velstrade-test") {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + name + "-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempFolder() {
        for (const std::string& name : names()) {
            const std::string p = path_ + "/" + name;
            struct stat st{};
            if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                rmdir(p.c_str());
            } else {
                unlink(p.c_str());
            }
        }
        rmdir(path_.c_str());
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    std::set<std::string> names() const {
        std::set<std::string> found;
        if (DIR* dir = opendir(path_.c_str())) {
            while (dirent* e = readdir(dir)) {
                const std::string name = e->d_name;
                if (name != "." && name != "..") found.insert(name);
            }
            closedir(dir);
        }
        return found;
    }

private:
    std::string path_;
};
