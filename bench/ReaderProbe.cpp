/*
 * Times the HTML and RTF note readers on large, repetitive inputs and prints milliseconds and
 * result length for each. Every input is built in memory before its timer starts, so only the
 * reader's work is counted. There is no goal or verdict; the figures are for comparing by eye.
 */
#include "BenchSupport.h"
#include "Orvane/Notes/NoteHTML.h"
#include "Orvane/Notes/NoteRtf.h"
#include <QtWidgets/QApplication>
#include <iostream>
using namespace orvane;
using bench::Clock;
int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this must come first;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A length of -1 means the reader gave no result.
    auto time = [](const char *name, auto f) { auto s = Clock::now(); auto r = f(); std::cout << name << " " << bench::milliseconds(Clock::now() - s) << " ms, " << (r ? r->length() : -1) << " chars\n"; };
    // 262,144 openings of four characters make 1,048,576 characters, with no comment ever closed.
    const QString comments = QStringLiteral("<!--").repeated(262144);
    time("html comments", [&] { return NoteHTML::attributedString(comments); });
    const QString nested = QStringLiteral("<ol>").repeated(100000) + QStringLiteral("<li>x");
    time("html nested ol", [&] { return NoteHTML::attributedString(nested); });
    const QString nestedLi = QStringLiteral("<ol><li>").repeated(100000) + QStringLiteral("x");
    time("html nested ol li", [&] { return NoteHTML::attributedString(nestedLi); });
    const QString spans = QStringLiteral("<span style=\"font-weight:700\">a</span>").repeated(100000);
    time("html 100k spans", [&] { return NoteHTML::attributedString(spans); });
    QByteArray fonts = "{\\rtf1\\ansi{\\fonttbl";
    for (int i = 0; i < 100000; ++i) fonts += "\\f" + QByteArray::number(i) + "\\fswiss Helvetica-Bold" + QByteArray::number(i) + ";";
    fonts += "}";
    for (int i = 0; i < 100000; ++i) fonts += "\\f" + QByteArray::number(i) + " x";
    fonts += "}";
    time("rtf 100k fonts", [&] { return NoteRtf::read(fonts); });
    // The letter a is a hex digit, so 7 MiB of them stand for 3.5 MiB of picture bytes.
    QByteArray pict = "{\\rtf1\\ansi hello {\\pict\\pngblip " + QByteArray(7 * 1024 * 1024, 'a') + "} world}";
    time("rtf big pict", [&] { return NoteRtf::read(pict); });
    QByteArray groups = "{\\rtf1\\ansi ";
    for (int i = 0; i < 200000; ++i) groups += "{\\b x}";
    groups += "}";
    time("rtf 200k groups", [&] { return NoteRtf::read(groups); });
}
