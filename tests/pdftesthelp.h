// Reading the PDF files the printing tests make, with poppler's pdftotext and pdfinfo.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace conntest {

// The text pdftotext finds in a PDF file (layout kept; pages end in a form feed).
inline std::string PdfText(const std::string& pdf)
{
    const std::string text = pdf + ".txt";
    if (std::system(("pdftotext -layout '" + pdf + "' '" + text + "'").c_str()) != 0)
        return "";
    std::ifstream in(text);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The number of pages of a PDF file (0 when it cannot be read).
inline int PdfPageCount(const std::string& pdf)
{
    const std::string info = pdf + ".info";
    if (std::system(("pdfinfo '" + pdf + "' > '" + info + "' 2>/dev/null").c_str()) != 0)
        return 0;
    std::ifstream in(info);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Pages:", 0) == 0)
            return std::atoi(line.c_str() + 6);
    return 0;
}

} // namespace conntest

namespace conntest {

// The title a PDF file carries (the print job's name), or empty.
inline std::string PdfTitle(const std::string& pdf)
{
    const std::string info = pdf + ".info";
    if (std::system(("pdfinfo '" + pdf + "' > '" + info + "' 2>/dev/null").c_str()) != 0)
        return "";
    std::ifstream in(info);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Title:", 0) == 0) {
            const size_t start = line.find_first_not_of(' ', 6);
            return start == std::string::npos ? "" : line.substr(start);
        }
    return "";
}

} // namespace conntest
