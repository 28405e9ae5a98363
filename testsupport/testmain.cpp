// main() of every Windows-side test executable: runs the tests, or, when
// started as "--child NAME ...", one registered child routine.
#include <gtest/gtest.h>

#include <cstring>

#include "process.h"

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0)
        return RunRegisteredChild(argv[2], argc - 3, argv + 3);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
