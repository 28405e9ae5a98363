/*
 * Checks IsInCloudFolder: a Dropbox or Google Drive name counts only as a whole path component
 * with a backslash on both sides, in any ASCII case, with one blank or none in Google Drive; empty
 * and null paths never count.
 */
#include <gtest/gtest.h>

#include "cloudfolder.h"

namespace {

TEST(CloudFolder, MarkersNeedBothBackslashesAndFoldOnlyAsciiLetters)
{
    const struct {
        const char* path;
        bool cloud;
    } cases[] = {
        {"C:\\Users\\u1\\Dropbox\\Books.qm", true},
        {"C:\\Users\\u1\\DROPBOX\\Books.qm", true},
        {"D:\\google drive\\x\\Books.qm", true},
        {"C:\\GoogleDrive\\Books.qm", true},
        {"C:\\Users\\u1\\My Dropbox\\Books.qm", false},
        {"C:\\Users\\u1\\Dropbox", false},
        {"C:\\Dropboxes\\Books.qm", false},
        {"C:\\Google  Drive\\Books.qm", false},
        {"\\\\server\\Dropbox\\Books.qm", true},
        {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsInCloudFolder(c.path), c.cloud) << (c.path ? c.path : "(null)");
}

}  // namespace
