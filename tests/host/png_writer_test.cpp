// The screenshot's PNG writer on its own, no display: what it writes reads
// back pixel for pixel, what it replaces it replaces whole (a file keeping
// its mode, a link not followed), what it refuses it leaves as it was, and
// nothing of its own is left beside the target whatever the end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/saver/PngWriter.h"
#include "support/ReadPng.h"
#include "support/TempFolder.h"

namespace {



std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A 3 x 2 frame of distinct pixels.
const std::vector<std::uint8_t> frame = {255, 0, 0, 0, 255, 0, 0, 0, 255,  //
                                         10, 20, 30, 40, 50, 60, 70, 80, 90};

TEST(PngWriter, WritesANewFileThatReadsBackPixelForPixel) {
    TempFolder folder("png-writer");
    ASSERT_FALSE(folder.path().empty());
    std::string error;
    ASSERT_TRUE(writePng(folder / "shot.png", 3, 2, frame, &error)) << error;
    const std::optional<PngRgb> read = readPngRgb(folder / "shot.png");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(3, read->width);
    EXPECT_EQ(2, read->height);
    EXPECT_EQ(frame, read->rgb);
    EXPECT_EQ((std::set<std::string>{"shot.png"}), folder.names()) << "nothing beside it";
}

TEST(PngWriter, ReplacesAFileWholeAndKeepsItsMode) {
    TempFolder folder("png-writer");
    writeFile(folder / "shot.png", "the old picture");
    ASSERT_EQ(0, chmod((folder / "shot.png").c_str(), 0600));
    std::string error;
    ASSERT_TRUE(writePng(folder / "shot.png", 3, 2, frame, &error)) << error;
    struct stat st{};
    ASSERT_EQ(0, stat((folder / "shot.png").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777) << "the mode of the file it replaced";
    ASSERT_TRUE(readPngRgb(folder / "shot.png").has_value());
    EXPECT_EQ((std::set<std::string>{"shot.png"}), folder.names());
}

TEST(PngWriter, ReplacesALinkAndLeavesWhatItPointedAt) {
    TempFolder folder("png-writer");
    writeFile(folder / "target", "not a picture");
    ASSERT_EQ(0, symlink((folder / "target").c_str(), (folder / "shot.png").c_str()));
    std::string error;
    ASSERT_TRUE(writePng(folder / "shot.png", 3, 2, frame, &error)) << error;
    struct stat st{};
    ASSERT_EQ(0, lstat((folder / "shot.png").c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link is replaced by the picture";
    EXPECT_EQ("not a picture", contents(folder / "target")) << "the link's target is untouched";
}

// Refusals and failures: one line naming the path, the target as it was,
// nothing beside it.
TEST(PngWriter, RefusesWhatIsNoFileOfItsToReplaceAndLeavesNothing) {
    struct Case {
        const char* name;
        const char* make;  // "fifo", "folder", "none": what stands at the path
        std::string path;  // under the folder
        int width;
        std::size_t bytes;
        const char* says;
    };
    const Case cases[] = {
        {"a_fifo", "fifo", "shot.png", 3, frame.size(), ": not a regular file"},
        {"a_folder", "folder", "shot.png", 3, frame.size(), ": not a regular file"},
        {"a_missing_folder", "none", "gone/shot.png", 3, frame.size(), ": No such file or directory"},
        {"no_frame", "none", "shot.png", 0, frame.size(), "no frame to write"},
        {"fewer_bytes_than_the_frame", "none", "shot.png", 3, frame.size() - 1, "no frame to write"},
    };
    for (const Case& c : cases) {
        TempFolder folder("png-writer");
        const std::string path = folder / c.path;
        if (std::string(c.make) == "fifo") {
            ASSERT_EQ(0, mkfifo(path.c_str(), 0600)) << c.name;
        } else if (std::string(c.make) == "folder") {
            ASSERT_EQ(0, mkdir(path.c_str(), 0700)) << c.name;
        }
        const std::set<std::string> before = folder.names();
        std::string error;
        const std::vector<std::uint8_t> rgb(frame.begin(), frame.begin() + static_cast<long>(c.bytes));
        EXPECT_FALSE(writePng(path, c.width, 2, rgb, &error)) << c.name;
        EXPECT_NE(std::string::npos, error.find(c.says)) << c.name << ": " << error;
        EXPECT_EQ(std::string::npos, error.find('\n')) << c.name << ": one line";
        EXPECT_EQ(before, folder.names()) << c.name << ": nothing left beside it";
    }
}

}  // namespace
