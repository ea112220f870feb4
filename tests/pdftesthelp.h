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

#include <QImage>
#include <QString>

namespace conntest {

// One page of a PDF file rendered into png.png at the resolution (an empty image when it cannot
// be rendered). At 72 dots an inch a pixel is a point.
inline QImage PdfPageImage(const std::string& pdf, int page, const std::string& png, int dpi = 50)
{
    const std::string cmd = "pdftoppm -png -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " +
                            std::to_string(page) + " -singlefile '" + pdf + "' '" + png + "'";
    if (std::system(cmd.c_str()) != 0)
        return {};
    return QImage(QString::fromStdString(png + ".png"));
}

// The text without its blanks, tabs and line ends: the words of a line wrapped over rows read as
// one.
inline std::string WithoutBlanks(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            out += c;
    return out;
}

// The rightmost column of the image with a dark pixel, or -1 when there is none.
inline int RightmostInk(const QImage& image)
{
    for (int x = image.width() - 1; x >= 0; --x)
        for (int y = 0; y < image.height(); ++y)
            if (qGray(image.pixel(x, y)) < 128)
                return x;
    return -1;
}

} // namespace conntest
