// Every message that shows a server's address hides its password, however it is written.
#include "journal/address_mask.h"

#include <gtest/gtest.h>

namespace {

TEST(MaskedAddress, HidesEveryWayOfWritingAPasswordAndNothingElse) {
    const struct {
        const char* address;
        const char* shown;
    } cases[] = {
        {"postgresql://st1:secret@db.example/ostrel", "postgresql://st1:***@db.example/ostrel"},
        {"  POSTGRES://st1:s%40cret@db/ostrel?sslmode=require",
         "  POSTGRES://st1:***@db/ostrel?sslmode=require"},
        {"postgresql://st1@db/ostrel?password=secret&sslmode=disable",
         "postgresql://st1@db/ostrel?password=***&sslmode=disable"},
        {"postgresql://db/ostrel?sslmode=disable&PASSWORD=secret",
         "postgresql://db/ostrel?sslmode=disable&PASSWORD=***"},
        {"host=db password=secret dbname=ostrel", "host=db password=*** dbname=ostrel"},
        {"host=db password = 'se cr\\'et' dbname=ostrel", "host=db password = *** dbname=ostrel"},
        {"password=secret", "password=***"},
        // No password: left as written.
        {"postgresql://st1@/ostrel?host=/run/pg", "postgresql://st1@/ostrel?host=/run/pg"},
        {"postgresql://db/ostrel?passfile=/x", "postgresql://db/ostrel?passfile=/x"},
        {"service=ostrel passfile=/x", "service=ostrel passfile=/x"},
        {"/var/lib/journal.sqlite", "/var/lib/journal.sqlite"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ostrel::journal::MaskedAddress(c.address), c.shown) << c.address;
}

} // namespace
