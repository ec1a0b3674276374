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

TEST(SymbolIconTest, aTintedSymbolIsOneIconPerTint) {
    // Fault: a new tinted icon at every paint put new pixmaps in the pixmap cache each time, so
    // memory grew with every float opened and closed.
    const QIcon white = TintedSymbol(QStringLiteral("xmark"), Qt::white);
    ASSERT_FALSE(white.isNull());
    EXPECT_EQ(TintedSymbol(QStringLiteral("xmark"), Qt::white).cacheKey(), white.cacheKey());
    EXPECT_EQ(TintedSymbol(QStringLiteral("xmark"), Qt::white).pixmap(QSize(20, 20)).cacheKey(),
              white.pixmap(QSize(20, 20)).cacheKey());
    EXPECT_NE(TintedSymbol(QStringLiteral("xmark"), Qt::black).cacheKey(), white.cacheKey());
}

}  // namespace
