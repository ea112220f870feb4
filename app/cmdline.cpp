#include "app/cmdline.h"

#include <string>
#include <vector>

namespace {

// Splits the text at blanks; double quotes group a word with blanks.
std::vector<std::string> Words(const char* text)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((*p == ' ' || *p == '\t') && !quoted) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += *p;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

} // namespace

void CCmdLine::SetCommandLine(const char* text)
{
    fText = text ? text : "";
}

void CCmdLine::DoIt()
{
    std::vector<std::string> words = Words(fText);
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "-n" || w == "-N")
            fInhibitStartup = TRUE;
        else if (w == "-q" || w == "-Q")
            fAutoQuit = TRUE;
        else if ((w == "-r" || w == "-R") && i + 1 < words.size())
            fScriptName = words[++i].c_str();
    }
}
