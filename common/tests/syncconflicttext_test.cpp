/*
 * Checks the pure text helpers behind the sync-conflict check: the prompt text, the .qm extension
 * test, the lock-file path and the name shown to the user.
 */
#include <gtest/gtest.h>

#include "syncconflicttext.h"

TEST(SyncConflictText, PromptNamesTheFileAndTheService)
{
    const std::string tail =
        ".\r\n\r\nIf you open it you may end up with a conflicted copy.  The safest is to prevent "
        "a conflicted copy by asking other people to exit the quillmark and then wait a few "
        "minutes for the Sync to complete.\r\n\r\nIf you are reasonably sure that no-one else is "
        "editing the Quillmark (eg. you are at home in the evening and you are sure that no-one "
        "is at work) then it is still OK to continue.\r\n\r\nAre you sure that you wish to "
        "continue?";
    // The file name is taken after the last backslash with its extension in capitals, and the
    // service follows from the folder name in any case, here "Dropbox" giving "DropBox".
    EXPECT_EQ(SyncConflictMessage("C:\\Users\\u1\\Dropbox\\Books.qm"),
              "It looks as though someone already has Books.QM open through DropBox" + tail);
    EXPECT_EQ(SyncConflictMessage("C:\\Users\\u1\\DROPBOX\\Accounts\\books.Qm"),
              "It looks as though someone already has books.QM open through DropBox" + tail);
    EXPECT_EQ(SyncConflictMessage("D:\\Google Drive\\Firm\\Ledger.qm"),
              "It looks as though someone already has Ledger.QM open through Google Drive" + tail);
}

TEST(SyncConflictText, LockFileAndExtension)
{
    EXPECT_TRUE(HasDataFileExtension("C:\\a\\Books.QM"));
    // The test ignores case and needs the dot, so a bare ".qm" passes and "qm" does not.
    EXPECT_TRUE(HasDataFileExtension(".qm"));
    EXPECT_FALSE(HasDataFileExtension("C:\\a\\Books.mdb"));
    EXPECT_FALSE(HasDataFileExtension("qm"));
    // The flag picks the lock-file extension: false gives .LDB and true gives .LACCDB, both in the
    // data file's folder.
    EXPECT_EQ(LockFilePath("C:\\a\\Books.qm", false), "C:\\a\\Books.LDB");
    EXPECT_EQ(LockFilePath("C:\\a\\Books.qm", true), "C:\\a\\Books.LACCDB");
    EXPECT_EQ(DataFileDisplayName("Books.qm"), "Books.QM");
}
