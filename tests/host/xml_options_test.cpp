// The settings file that XScreenSaver reads (host/velstrade.xml) against the
// option parser: every argument the daemon can put on our command line from
// that file must be accepted. The file is read when the test runs, so a new
// setting is checked without touching this test.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/Options.h"

namespace {

// Turns the settings file into command lines and checks that the option parser takes them.
// startTags reads the tags into a flat list, argCases makes one or more cases from each argument
// attribute, and parseOptions gets the words of each case. The first test pins this reading down
// on a small built-in text, so that the second, which runs on the installed file, can rely on it.
// Nesting of elements is not kept, since an argument depends on the attributes of its own tag
// alone.
struct XmlElement {
    std::string name;
    std::map<std::string, std::string> attributes;
};

// Works in one pass from left to right and does not look again at what it has written, so
// "&amp;lt;" becomes "&lt;" and not "<". An entity outside the table, a numeric one included, is
// copied through unchanged.
std::string decodeEntities(const std::string& s) {
    static const std::pair<const char*, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        bool replaced = false;
        for (const auto& e : entities) {
            const std::string code = e.first;
            // Near the end of the text compare() takes just the characters that are left, so a
            // cut-off entity fails to match and is copied as text.
            if (s.compare(i, code.size(), code) == 0) {
                out.push_back(e.second);
                i += code.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out.push_back(s[i++]);
    }
    return out;
}

// The cast matters: isalnum is undefined for a negative char, which a byte of non-ASCII text can
// be.
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == ':' || c == '.'; }

// The start tags of an XML text, with their attributes; comments, the
// declaration, end tags and text are skipped. Adds a failure on a tag it
// cannot read, so a malformed file does not pass as one without arguments.
std::vector<XmlElement> startTags(const std::string& xml) {
    std::vector<XmlElement> tags;
    // The read position, shared by reference with both lambdas. Each branch of the loop below has
    // to move it past the '<' it was found at, or the same tag would be found again without end.
    std::size_t i = 0;
    // A missing end mark moves the position to the end of the text, which finishes the scan
    // without a failure.
    auto skipPast = [&](const char* end) {
        const std::size_t at = xml.find(end, i);
        i = at == std::string::npos ? xml.size() : at + std::string(end).size();
    };
    auto skipSpace = [&] {
        while (i < xml.size() && std::isspace(static_cast<unsigned char>(xml[i]))) ++i;
    };
    while ((i = xml.find('<', i)) != std::string::npos) {
        // Has to be tested before the plain "<!" further down: a comment may contain '>', and
        // stopping at the first one would let later tags inside the comment be read as real
        // settings.
        if (xml.compare(i, 4, "<!--") == 0) {
            skipPast("-->");
        } else if (xml.compare(i, 2, "<?") == 0) {
            skipPast("?>");
        } else if (xml.compare(i, 2, "</") == 0 || xml.compare(i, 2, "<!") == 0) {
            skipPast(">");
        } else {
            ++i;
            XmlElement tag;
            while (i < xml.size() && isNameChar(xml[i])) tag.name.push_back(xml[i++]);
            for (;;) {
                skipSpace();
                // The text ended inside a tag. The tags finished so far are returned, without this
                // one.
                if (i >= xml.size()) {
                    ADD_FAILURE() << "unterminated tag <" << tag.name;
                    return tags;
                }
                // Both endings are left through the same skip, so a self-closing tag and an
                // opening tag give the same element.
                if (xml[i] == '>' || xml.compare(i, 2, "/>") == 0) {
                    skipPast(">");
                    break;
                }
                std::string key;
                while (i < xml.size() && isNameChar(xml[i])) key.push_back(xml[i++]);
                skipSpace();
                const bool equals = i < xml.size() && xml[i] == '=';
                if (equals) ++i;
                skipSpace();
                // At the end of the text the quote becomes a null character, which the check below
                // rejects like any other character that is not a quote.
                const char quote = i < xml.size() ? xml[i] : '\0';
                // An empty key means a character that cannot start a name. Returning here also
                // keeps the loop from standing still on it.
                if (key.empty() || !equals || (quote != '"' && quote != '\'')) {
                    ADD_FAILURE() << "unreadable attribute in <" << tag.name << "> at offset " << i;
                    return tags;
                }
                ++i;
                // The value runs to the next quote of the same kind, so it may hold the other
                // kind, or a '>'.
                const std::size_t end = xml.find(quote, i);
                if (end == std::string::npos) {
                    ADD_FAILURE() << "unterminated value of " << key << " in <" << tag.name << ">";
                    return tags;
                }
                // Entities are decoded after the closing quote is found, so a &quot; inside the
                // value does not end it. If an attribute is repeated, the last value stays.
                tag.attributes[key] = decodeEntities(xml.substr(i, end - i));
                i = end + 1;
            }
            tags.push_back(tag);
        }
    }
    return tags;
}

// Splits on runs of white space and knows no quoting: "--root  -x" gives two words, and quote
// marks stay part of their word. Blank text gives an empty list.
std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// One command line the daemon may pass from the settings file.
struct ArgCase {
    std::string where;  // element, id, attribute and the slider value taken
    std::vector<std::string> args;
    bool command;      // the command's own arguments, always given
    bool usualValue;   // not a slider, or a slider at its default
};

// Every arg, arg-set and arg-unset of the file. A slider's "%" stands for
// its value: it is tried at its low, high and default ends.
std::vector<ArgCase> argCases(const std::vector<XmlElement>& tags) {
    std::vector<ArgCase> cases;
    for (const XmlElement& tag : tags) {
        const auto id = tag.attributes.find("id");
        const std::string element = "<" + tag.name + (id == tag.attributes.end() ? "" : " id=" + id->second) + "> ";
        // This order decides the order of the cases of one element, and the first test compares
        // cases by position.
        for (const char* key : {"arg", "arg-set", "arg-unset"}) {
            const auto arg = tag.attributes.find(key);
            if (arg == tag.attributes.end()) continue;
            const std::string& text = arg->second;
            const std::size_t percent = text.find('%');
            if (percent == std::string::npos) {
                // Without a '%' there is one case, and it counts as the usual value.
                cases.push_back({element + key, words(text), tag.name == "command", true});
                continue;
            }
            for (const char* value : {"low", "high", "default"}) {
                const auto v = tag.attributes.find(value);
                if (v == tag.attributes.end()) {
                    // A missing end is reported, but the others are still tried.
                    ADD_FAILURE() << element << key << " has a % but no " << value << " value";
                    continue;
                }
                std::string filled = text;
                // Replaces the first '%' alone, and does so before the split into words: "-speed
                // %" with low 1 becomes "-speed 1" and then the two words "-speed" and "1".
                filled.replace(percent, 1, v->second);
                cases.push_back({element + key + " at " + value + " " + v->second, words(filled), tag.name == "command",
                                 std::string(value) == "default"});
            }
        }
    }
    return cases;
}

std::string joined(const std::vector<std::string>& args) {
    std::string s;
    for (const std::string& a : args) s += (s.empty() ? "" : " ") + a;
    return s;
}

// The sample holds a commented-out argument, a doubled space, a value in single quotes, entities
// and an option without arguments. The last gives no case, so seven remain.
TEST(SettingsFileArgs, AreReadFromEveryKindOfSetting) {
    const std::string xml = R"(<?xml version="1.0"?>
<!-- <number arg="-commented-out"/> -->
<screensaver name="n">
  <command arg="--root  -x"/>
  <number id="speed" type="slider" arg="-speed %" low="1" high="9" default='5' convert="invert"/>
  <boolean id="b" arg-set="-on" _label="a &gt; b"/><boolean id="u" arg-unset="-no-u"/>
  <select id="mode"><option id="one" arg-set="-mode &quot;one&quot;"/><option id="two"/></select>
</screensaver>)";
    const std::vector<ArgCase> cases = argCases(startTags(xml));
    const struct Want {
        const char* where;
        std::vector<std::string> args;
        bool command, usualValue;
    } want[] = {
        {"<command> arg", {"--root", "-x"}, true, true},
        {"<number id=speed> arg at low 1", {"-speed", "1"}, false, false},
        {"<number id=speed> arg at high 9", {"-speed", "9"}, false, false},
        {"<number id=speed> arg at default 5", {"-speed", "5"}, false, true},
        {"<boolean id=b> arg-set", {"-on"}, false, true},
        {"<boolean id=u> arg-unset", {"-no-u"}, false, true},
        {"<option id=one> arg-set", {"-mode", "\"one\""}, false, true},
    };
    // Must stop the test on a mismatch, since the loop below indexes both lists with the same
    // counter.
    ASSERT_EQ(cases.size(), std::size(want));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].where, want[i].where);
        EXPECT_EQ(cases[i].args, want[i].args) << want[i].where;
        EXPECT_EQ(cases[i].command, want[i].command) << want[i].where;
        EXPECT_EQ(cases[i].usualValue, want[i].usualValue) << want[i].where;
    }
}

TEST(SettingsFileArgs, EveryArgOfTheInstalledFileIsAccepted) {
    std::ifstream in(VELSTRADE_SETTINGS_XML);
    ASSERT_TRUE(in) << "cannot read " << VELSTRADE_SETTINGS_XML;
    std::stringstream text;
    text << in.rdbuf();
    const std::vector<XmlElement> tags = startTags(text.str());
    const std::vector<ArgCase> cases = argCases(tags);
    // With no cases the loops below would check nothing and the test would pass.
    ASSERT_FALSE(cases.empty()) << "no arguments found in " << VELSTRADE_SETTINGS_XML;

    // Each setting alone, after the command's own arguments as the daemon
    // gives them, and every setting at once.
    std::vector<std::string> command;
    // Collected in a pass of its own, because every case below needs the complete command,
    // wherever its tag stands in the file.
    for (const ArgCase& c : cases)
        if (c.command) command.insert(command.end(), c.args.begin(), c.args.end());
    std::vector<std::string> everything = command;
    for (const ArgCase& c : cases) {
        SCOPED_TRACE(c.where + ": " + joined(c.args));
        // A blank argument attribute would otherwise pass, as parsing no words proves nothing
        // about the setting.
        EXPECT_FALSE(c.args.empty());
        const ParseResult alone = parseOptions(c.args);
        EXPECT_TRUE(alone.ok) << alone.error;
        std::vector<std::string> withCommand = command;
        // For a case that is itself the command's, this gives the same arguments twice, and the
        // parser has to accept that too.
        withCommand.insert(withCommand.end(), c.args.begin(), c.args.end());
        const ParseResult after = parseOptions(withCommand);
        EXPECT_TRUE(after.ok) << after.error;
        // The command's arguments are already in, and a slider joins with its default alone. All
        // options of a select go in together, so the parser must also accept choices that replace
        // one another.
        if (!c.command && c.usualValue) everything.insert(everything.end(), c.args.begin(), c.args.end());
    }
    const ParseResult all = parseOptions(everything);
    EXPECT_TRUE(all.ok) << joined(everything) << ": " << all.error;
}

}  // namespace
