// Symbol icons are made once per symbol, however many floats ask for them.
#include "core/ViewFactories.h"

#include <gtest/gtest.h>

namespace {

TEST(SymbolIconTest, eachSymbolIsOneIconForTheLifeOfTheProcess) {
    // Fault: each float made and rendered its control icons afresh, which kept about 8 KB a float
    // for good. Resident memory over many floats is measured by bench/float_cycles.py.
    for (const char* name : {"xmark", "pause.fill", "pin.fill", "eye.slash",
                             "arrow.counterclockwise", "ellipsis.circle"}) {
        const QIcon first = Symbol(QString::fromLatin1(name));
        ASSERT_FALSE(first.isNull()) << name;
        EXPECT_EQ(Symbol(QString::fromLatin1(name)).cacheKey(), first.cacheKey()) << name;
    }
    EXPECT_TRUE(Symbol(QStringLiteral("no.such.symbol")).isNull());
    EXPECT_TRUE(Symbol(QStringLiteral("../escape")).isNull());
}

}  // namespace
