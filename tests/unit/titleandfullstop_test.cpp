/*
 * Runs two text helpers, one making a title from a program's path and one ending an error text,
 * over tables of inputs and exact expected results.
 */
#include "core/applicationtitle.h"
#include "core/fullstop.h"

#include <gtest/gtest.h>

using namespace morvane;

namespace {

struct WordsCase {
    const char* input;
    const char* expected;
};

// The first letter keeps its case: "MORVANE.EXE" gives "Morvane", but "mOrVaNe" gives "morvane". A
// leading stop leaves nothing, so ".hidden" gives an empty title.
TEST(ApplicationTitle, FileNameCutAtFirstStopWithTheRestLowerCase) {
    const WordsCase cases[] = {
        {"/usr/bin/morvane", "morvane"},
        {"/opt/MORVANE.EXE", "Morvane"},
        {"morvane.tar.gz", "morvane"},
        {"/x/y/mOrVaNe", "morvane"},
        {"/x/Ärger.bin", "Ärger"},
        {"/x/.hidden", ""},
        {"/x/a", "a"},
    };
    for (const WordsCase& c : cases)
        EXPECT_EQ(applicationTitle(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected))
            << c.input;
}

// The last character's code decides: '1' (0x31) is above '.' (0x2E) and gains a stop, a space
// (0x20) is not.
TEST(ErrorBoxText, FullStopOnlyAfterCharactersAboveTheStop) {
    const WordsCase cases[] = {
        {"Cannot assign a nil to a TJPEGImage", "Cannot assign a nil to a TJPEGImage."},
        {"JPEG error #41", "JPEG error #41."},
        {"", ""},
        {"Already ends.", "Already ends."},
        {"Ends with a hyphen-", "Ends with a hyphen-"},   // '-' is below '.'
        {"Ends with a slash/", "Ends with a slash/."},    // '/' is above '.'
        {"Ends with a bracket)", "Ends with a bracket)"}, // ')' is below '.'
        {"Ends with a space ", "Ends with a space "},
        {"Name \"x\"", "Name \"x\""}, // '"' is below '.'
        {"Endet mit ü", "Endet mit ü."},
    };
    // EXPECT_EQ lets the later rows run after a failure, and the streamed input tells which row
    // failed.
    for (const WordsCase& c : cases)
        EXPECT_EQ(withFullStop(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected))
            << c.input;
}

} // namespace
