// The options the binary lists in --help against the man page and the README:
// every option in the usage text has an entry under the man page's OPTIONS,
// a place in its SYNOPSIS and a row in the README's options table, and
// none of them documents an option the usage text does not list. The files
// are read when the test runs (the man page as the build fills it in), so a
// new option is checked without touching this test.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/Options.h"

namespace {

using Names = std::set<std::string>;

std::string readFile(const char* path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// "-geometry WxH" -> "-geometry"
std::string firstWord(const std::string& s) {
    const std::size_t start = s.find_first_not_of(' ');
    if (start == std::string::npos) return "";
    return s.substr(start, s.find_first_of(" \t\"", start) - start);
}

// Troff's "\-" is a dash.
std::string unescapeDashes(std::string s) {
    for (std::size_t at; (at = s.find("\\-")) != std::string::npos;) s.replace(at, 2, "-");
    return s;
}

// Usage lines of options start with two spaces and a dash; the option
// column ends at the first run of two spaces; "--help, --version" holds two.
Names usageOptions(const std::string& usage) {
    Names names;
    for (const std::string& line : lines(usage)) {
        if (line.rfind("  -", 0) != 0) continue;
        const std::string column = line.substr(2, line.find("  ", 2) - 2);
        std::istringstream items(column);
        for (std::string item; std::getline(items, item, ',');) names.insert(firstWord(item));
    }
    return names;
}

// The lines of a man page section, from its .SH to the next.
std::vector<std::string> manSection(const std::string& page, const std::string& name) {
    std::vector<std::string> out;
    bool inside = false;
    for (const std::string& line : lines(page)) {
        if (line.rfind(".SH", 0) == 0) {
            inside = line == ".SH " + name;
            continue;
        }
        if (inside) out.push_back(line);
    }
    return out;
}

// Under OPTIONS every option is a .TP paragraph whose tag line is ".B
// \-name" or ".BI \-name " value"".
Names manOptions(const std::string& page) {
    Names names;
    const std::vector<std::string> section = manSection(page, "OPTIONS");
    for (std::size_t i = 0; i + 1 < section.size(); ++i) {
        if (section[i] != ".TP") continue;
        const std::string& tag = section[i + 1];
        const std::size_t space = tag.find(' ');
        if (tag.rfind(".B", 0) != 0 || space == std::string::npos) continue;
        names.insert(firstWord(unescapeDashes(tag.substr(space + 1))));
    }
    return names;
}

// SYNOPSIS: "[\-name ...]" groups.
Names manSynopsis(const std::string& page) {
    Names names;
    for (const std::string& line : manSection(page, "SYNOPSIS")) {
        const std::string text = unescapeDashes(line);
        for (std::size_t at = text.find("[-"); at != std::string::npos; at = text.find("[-", at + 1)) {
            names.insert(text.substr(at + 1, text.find_first_of(" ]", at + 1) - at - 1));
        }
    }
    return names;
}

// The README's options table: rows "| `-opt ARG`, `-other` | what it does |".
Names readmeOptions(const std::string& readme) {
    Names names;
    for (const std::string& line : lines(readme)) {
        if (line.rfind("| `-", 0) != 0) continue;
        const std::string cell = line.substr(1, line.find('|', 1) - 1);
        for (std::size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open + 1)) {
            const std::size_t close = cell.find('`', open + 1);
            if (close == std::string::npos) break;
            names.insert(firstWord(cell.substr(open + 1, close - open - 1)));
            open = close;
        }
    }
    return names;
}

std::string joined(const Names& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
    return out;
}

// What one side has and the other lacks, both ways.
void expectSameOptions(const Names& usage, const Names& documented, const char* where) {
    Names missing, extra;
    for (const std::string& n : usage)
        if (!documented.count(n)) missing.insert(n);
    for (const std::string& n : documented)
        if (!usage.count(n)) extra.insert(n);
    EXPECT_TRUE(missing.empty()) << where << " lacks options that --help lists: " << joined(missing);
    EXPECT_TRUE(extra.empty()) << where << " documents options that --help does not list: " << joined(extra);
}

class DocumentedOptions : public testing::Test {
protected:
    Names usage = usageOptions(usageText("velstrade"));
    std::string manPage = readFile(VELSTRADE_MAN_PAGE);
    std::string readme = readFile(VELSTRADE_README);
};

TEST_F(DocumentedOptions, UsageListsTheOptionsItParses) {
    // Guards the reading of the usage text itself: each name it finds is one
    // the parser takes, so a misread column cannot pass for an option.
    ASSERT_GE(usage.size(), 10u) << joined(usage);
    for (const std::string& name : usage) {
        bool parsed = false;
        std::string error;
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{name}, {name, "1"}, {name, "1x1"}, {name, "overlay"}}) {
            const ParseResult result = parseOptions(args);
            parsed = parsed || result.ok;
            if (!result.ok) error = result.error;
        }
        EXPECT_TRUE(parsed) << name << ": " << error;
    }
}

TEST_F(DocumentedOptions, ManPageOptionsMatchTheUsage) {
    ASSERT_FALSE(manPage.empty()) << "cannot read " << VELSTRADE_MAN_PAGE;
    expectSameOptions(usage, manOptions(manPage), "the man page's OPTIONS");
}

TEST_F(DocumentedOptions, ManPageSynopsisMatchesTheUsage) {
    ASSERT_FALSE(manPage.empty()) << "cannot read " << VELSTRADE_MAN_PAGE;
    expectSameOptions(usage, manSynopsis(manPage), "the man page's SYNOPSIS");
}

TEST_F(DocumentedOptions, ReadmeTableMatchesTheUsage) {
    ASSERT_FALSE(readme.empty()) << "cannot read " << VELSTRADE_README;
    expectSameOptions(usage, readmeOptions(readme), "the README's options table");
}

TEST_F(DocumentedOptions, ManPageCarriesTheProjectVersion) {
    const std::vector<std::string> page = lines(manPage);
    ASSERT_FALSE(page.empty());
    EXPECT_NE(page.front().find("\"Velstrade " VELSTRADE_VERSION "\""), std::string::npos) << page.front();
}

}  // namespace
