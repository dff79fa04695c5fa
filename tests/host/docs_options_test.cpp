// The options the binary lists in --help against the man page and the docs:
// every option in the usage text (the accepted-and-ignored ones too) has an
// entry under the man page's OPTIONS, a place in its SYNOPSIS and a row in
// the options table of docs/usage.md, and none of them documents an option the
// usage text does not list; a bad value of any of them is a usage error.
// The lines --stats prints against the man page's list of them, in its
// order; velstrade-enable's options against its man page. The files are
// read when the test runs (the man page as the build fills it in), so a new
// option or line is checked without touching this test. Then what the
// docs say of the program against the program: the signals that stop it,
// the rule for llvmpipe's threads (the constants of RasteriserThreads.h),
// the release (debian/changelog's top entry) on the man page, and the
// Wayland form in the README's opening and the package's description.
#include <gtest/gtest.h>

#include <regex>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/Options.h"
#include "host/saver/RasteriserThreads.h"
#include "host/saver/StatsReport.h"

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

// Troff's font changes (\fI, \fB, \fR, \fP) gone, with each italic
// placeholder ("\fIn\fP") as "#"; dashes unescaped.
std::string manText(const std::string& line) {
    std::string out;
    const std::string text = unescapeDashes(line);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 3, "\\fI") == 0) {
            const std::size_t end = text.find("\\f", i + 3);
            out += '#';
            i = (end == std::string::npos ? text.size() : end + 3) - 1;
        } else if (text.compare(i, 2, "\\f") == 0) {
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A line of --stats with each number (and each "WxH") as "#".
std::string statsShape(const std::string& line) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (!isdigit(static_cast<unsigned char>(line[i]))) {
            out += line[i];
            continue;
        }
        while (i + 1 < line.size() && (isdigit(static_cast<unsigned char>(line[i + 1])) || line[i + 1] == '.')) ++i;
        out += '#';
    }
    return out;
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

// Under OPTIONS every option is a .TP paragraph (or a .TQ tag that shares
// the one before) whose tag line is ".B \-name" or ".BI \-name " value"".
Names manOptions(const std::string& page) {
    Names names;
    const std::vector<std::string> section = manSection(page, "OPTIONS");
    for (std::size_t i = 0; i + 1 < section.size(); ++i) {
        if (section[i] != ".TP" && section[i] != ".TQ") continue;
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

// The options table of docs/usage.md: rows "| `-opt ARG`, `-other` | what it does |".
Names docOptions(const std::string& doc) {
    Names names;
    for (const std::string& line : lines(doc)) {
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

// The lines of the .nf block in the man page's paragraph on `option`.
std::vector<std::string> manListFor(const std::string& page, const std::string& option) {
    std::vector<std::string> out;
    const std::vector<std::string> section = manSection(page, "OPTIONS");
    bool inParagraph = false, inList = false;
    for (std::size_t i = 0; i < section.size(); ++i) {
        const std::string& line = section[i];
        if (line == ".TP" && i + 1 < section.size()) {
            inParagraph = firstWord(manText(section[i + 1].substr(section[i + 1].find(' ') + 1))) == option;
        } else if (inParagraph && line == ".nf") {
            inList = true;
        } else if (line == ".fi") {
            inList = false;
        } else if (inList) {
            out.push_back(manText(line));
        }
    }
    return out;
}

// The options velstrade-enable's option switch takes: the patterns of its
// one-argument case ("--off) ...", "-h|--help) ...").
Names enableOptions(const std::string& script) {
    Names names;
    for (const std::string& line : lines(script)) {
        const std::size_t at = line.find("1) case $1 in ");
        if (at == std::string::npos) continue;
        std::istringstream words(line.substr(at + 14));
        for (std::string word; words >> word;) {
            if (word.size() < 2 || word[0] != '-' || word.back() != ')') continue;
            std::istringstream patterns(word.substr(0, word.size() - 1));
            for (std::string name; std::getline(patterns, name, '|');) names.insert(name);
        }
    }
    return names;
}

class DocumentedOptions : public testing::Test {
protected:
    Names usage = usageOptions(usageText("velstrade"));
    std::string manPage = readFile(VELSTRADE_MAN_PAGE);
    std::string readme = readFile(VELSTRADE_README);
    std::string usageDoc = readFile(VELSTRADE_USAGE_DOC);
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

TEST_F(DocumentedOptions, UsageDocTableMatchesTheUsage) {
    ASSERT_FALSE(usageDoc.empty()) << "cannot read " << VELSTRADE_USAGE_DOC;
    expectSameOptions(usage, docOptions(usageDoc), "the options table of docs/usage.md");
}

// A value an option cannot take is a usage error that names the option (the
// usage follows, exit status 2), never a fault of its own.
TEST_F(DocumentedOptions, EveryRejectedValueIsABadValueOfItsOption) {
    int rejected = 0;
    for (const std::string& name : usage) {
        if (parseOptions({name}).error != "option " + name + " needs a value") continue;  // a switch
        for (const char* junk : {"zz", "", "-1"}) {
            const ParseResult result = parseOptions({name, junk});
            if (result.ok) continue;
            ++rejected;
            EXPECT_EQ(0u, result.error.find("bad value for " + name + ": ")) << name << " " << junk << ": " << result.error;
        }
    }
    EXPECT_GE(rejected, 6) << "the options with values refuse junk";
}

// What --stats prints for three runs, one with each form of its lines, against
// the man page's list: each line printed is one the list gives, and they
// come in the list's order; the list gives no line the binary never prints.
TEST_F(DocumentedOptions, StatsLinesAreTheManPagesInItsOrder) {
    const std::vector<std::string> documented = manListFor(manPage, "--stats");
    ASSERT_GE(documented.size(), 5u) << "no .nf list of lines under --stats";

    SaverResult paced;
    paced.engine.frames = 115;
    paced.engine.frameSecondsTotal = 0.4;
    paced.engine.views = {{.frames = 59, .size = {1600, 900}, .framePeriodSeconds = 1 / 60.0, .unseenSeconds = 1.5}};
    paced.firstFrameSeconds = 0.21;
    paced.refreshHz = 60;
    paced.worldBuildSeconds = 0.002;
    paced.worldsBuilt = 2;
    SaverResult unpaced;  // two views, no frame drawn, the refresh unknown
    unpaced.engine.views = {{.frames = 0, .size = {800, 450}, .framePeriodSeconds = 0, .unseenSeconds = 0},
                            {.frames = 0, .size = {640, 480}, .framePeriodSeconds = 0, .unseenSeconds = 0}};
    unpaced.worldsBuilt = 2;
    SaverResult byCompositor = paced;  // on a Wayland compositor's outputs
    byCompositor.pacedByCompositor = true;
    // Half the refresh, to save power: on battery, in the power-saver profile.
    SaverResult onBattery = paced;
    onBattery.engine.views[0].framePeriodSeconds = 1 / 30.0;
    onBattery.engine.views[0].halvedFor = PowerSaving::onBattery;
    SaverResult powerSaver = onBattery;
    powerSaver.engine.views[0].halvedFor = PowerSaving::powerSaver;
    SaverResult byCompositorOnBattery = onBattery;
    byCompositorOnBattery.pacedByCompositor = true;
    SaverResult byCompositorPowerSaver = powerSaver;
    byCompositorPowerSaver.pacedByCompositor = true;
    // A compositor that asks for frames of covered windows too: a view unseen
    // a while, and one never.
    SaverResult sightUnknown = byCompositor;
    sightUnknown.sightUnknown = true;
    sightUnknown.engine.views.push_back({.frames = 59, .size = {1600, 900}, .framePeriodSeconds = 1 / 60.0});

    std::set<std::string> printed;
    for (const SaverResult& result :
         {paced, unpaced, byCompositor, onBattery, powerSaver, byCompositorOnBattery, byCompositorPowerSaver,
          sightUnknown}) {
        std::size_t last = 0;
        for (const std::string& line : lines(statsReport(result))) {
            const std::string shape = statsShape(line);
            printed.insert(shape);
            std::size_t at = 0;
            while (at < documented.size() && documented[at] != shape) ++at;
            ASSERT_LT(at, documented.size()) << "the man page's --stats does not give the line \"" << line << "\"";
            EXPECT_GE(at, last) << "\"" << line << "\" comes before \"" << documented[last] << "\" in the man page";
            last = at;
        }
    }
    for (const std::string& line : documented) {
        EXPECT_TRUE(printed.count(line)) << "the man page gives a --stats line the binary never prints: " << line;
    }
    // A view's count starts with the view, frames: counts the run.
    EXPECT_NE(std::string::npos, manPage.find("starts again with each new world")) << "not said in the man page";
}

TEST(EnableOptions, ManPageListsEveryOptionItTakes) {
    const std::string script = readFile(VELSTRADE_ENABLE);
    const std::string page = readFile(VELSTRADE_ENABLE_MAN_PAGE);
    const Names taken = enableOptions(script);
    ASSERT_EQ((Names{"--help", "--off", "--on", "-h"}), taken) << "read from the option switch of " VELSTRADE_ENABLE;
    expectSameOptions(taken, manOptions(page), "velstrade-enable's man page OPTIONS");
    for (const std::string& name : taken) {
        EXPECT_NE(std::string::npos, unescapeDashes(manSection(page, "SYNOPSIS").back()).find(name))
            << name << " is not in the SYNOPSIS";
    }
}

TEST_F(DocumentedOptions, ManPageCarriesTheProjectVersion) {
    const std::vector<std::string> page = lines(manPage);
    ASSERT_FALSE(page.empty());
    EXPECT_NE(page.front().find("\"Velstrade " VELSTRADE_VERSION "\""), std::string::npos) << page.front();
}

// Each signal that stops the saver (TERM, INT, HUP: host/process/Signals.h)
// and the one that rebuilds the world (USR1), in --help and in the man page.
TEST_F(DocumentedOptions, SignalsAreNamedInTheUsageAndTheManPage) {
    const std::string usageText_ = usageText("velstrade");
    std::string signals;
    for (const std::string& line : manSection(manPage, "SIGNALS")) signals += line + "\n";
    ASSERT_FALSE(signals.empty()) << "no SIGNALS section in " VELSTRADE_MAN_PAGE;
    const std::string usageLine = usageText_.substr(usageText_.find("Signals:"));
    for (const char* name : {"TERM", "INT", "HUP", "USR1"}) {
        EXPECT_NE(std::string::npos, usageLine.find(name)) << name << " is not in --help: " << usageLine;
        EXPECT_NE(std::string::npos, signals.find(name)) << name << " is not in the man page's SIGNALS";
    }
}

// The man page's LP_NUM_THREADS entry gives the two sizes and rates up to
// which one thread keeps up, as "WxH at N frames a second": damage first,
// whole frames second. Each is the pixel rate the code decides by.
TEST_F(DocumentedOptions, ThreadRuleIsTheOneTheCodeDecidesBy) {
    std::string environment;
    for (const std::string& line : manSection(manPage, "ENVIRONMENT")) environment += line + " ";
    const std::size_t at = environment.find("LP_NUM_THREADS");
    ASSERT_NE(std::string::npos, at);
    const std::string entry = environment.substr(at);
    const std::regex rate("([0-9]+)x([0-9]+) at ([0-9]+) frames a second");
    std::vector<double> rates;
    for (std::sregex_iterator m(entry.begin(), entry.end(), rate), end; m != end; ++m) {
        rates.push_back(std::stod((*m)[1]) * std::stod((*m)[2]) * std::stod((*m)[3]));
    }
    ASSERT_EQ(2u, rates.size()) << entry;
    EXPECT_EQ(oneThreadDamagePixelsPerSecond, rates[0]) << "redrawing only what changed: " << entry;
    EXPECT_EQ(oneThreadWholePixelsPerSecond, rates[1]) << "drawing whole frames: " << entry;
}

// debian/changelog's top entry is the release: its version is the
// project's, and its day (RFC 2822 in the trailer) the man page's date.
TEST_F(DocumentedOptions, ManPageDateAndVersionAreTheReleases) {
    const std::vector<std::string> changelog = lines(readFile(VELSTRADE_CHANGELOG));
    ASSERT_FALSE(changelog.empty()) << "cannot read " VELSTRADE_CHANGELOG;
    EXPECT_EQ(0u, changelog.front().find("velstrade (" VELSTRADE_VERSION ") ")) << changelog.front();
    std::smatch day;
    const std::regex trailer("^ -- .*  [A-Z][a-z]{2}, ([0-9]{2}) ([A-Z][a-z]{2}) ([0-9]{4}) ");
    std::string released;
    for (const std::string& line : changelog) {
        if (!std::regex_search(line, day, trailer)) continue;
        const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
        const std::size_t month = months.find(day[2].str()) / 3 + 1;
        released = day[3].str() + "-" + (month < 10 ? "0" : "") + std::to_string(month) + "-" + day[1].str();
        break;
    }
    ASSERT_FALSE(released.empty()) << "no trailer line in " VELSTRADE_CHANGELOG;
    const std::vector<std::string> page = lines(manPage);
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(0u, page.front().find(".TH VELSTRADE 6x \"" + released + "\" ")) << page.front();
    const std::vector<std::string> enablePage = lines(readFile(VELSTRADE_ENABLE_MAN_PAGE));
    ASSERT_FALSE(enablePage.empty());
    EXPECT_EQ(0u, enablePage.front().find(".TH VELSTRADE-ENABLE 1 \"" + released + "\" \"Velstrade " VELSTRADE_VERSION "\""))
        << enablePage.front();
}

// Both forms are named where a reader first meets the saver: the README's
// opening paragraph and the package's one-line description.
TEST_F(DocumentedOptions, WaylandIsNamedInTheOpeningAndTheDescription) {
    const std::size_t start = readme.find("\n\n");
    ASSERT_NE(std::string::npos, start);
    const std::string opening = readme.substr(start, readme.find("\n\n", start + 2) - start);
    EXPECT_NE(std::string::npos, opening.find("X11")) << opening;
    EXPECT_NE(std::string::npos, opening.find("Wayland")) << opening;
    std::string description;
    for (const std::string& line : lines(readFile(VELSTRADE_CONTROL))) {
        if (line.rfind("Description:", 0) == 0) description = line;
    }
    EXPECT_NE(std::string::npos, description.find("X11")) << description;
    EXPECT_NE(std::string::npos, description.find("Wayland")) << description;
}

}  // namespace
