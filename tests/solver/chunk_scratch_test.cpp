// The slots of a pass's scratch under a team whose threads all take them at
// once, chunk after chunk: every chunk finds one (a slot freed behind a
// sweep while another is taken ahead of it must not leave a chunk without),
// and no two chunks in progress share one.

#include "ChunkScratch.h"
#include "ThreadTeam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>

TEST(ChunkScratch, EveryChunkHoldsASlotOfItsOwn)
{
    std::size_t const rows = 1 << 20;
    for (unsigned threads : {3u, 8u}) {
        SCOPED_TRACE(threads);
        qel::ThreadTeam team(threads);
        ASSERT_TRUE(team.sharesRows(rows));
        std::size_t const perSlot = 16;
        qel::calibrate::ChunkScratch scratch(perSlot, rows, team);
        std::size_t const chunks = 20000;
        std::atomic<std::size_t> clashes{0};
        for (int pass = 0; pass < 20; ++pass)
            team.forEachOf(rows, chunks, [&](std::size_t c) {
                qel::calibrate::ChunkScratch::Lease const lease(scratch, c, chunks);
                double* const slot = lease.data();
                for (std::size_t j = 0; j < perSlot; ++j)
                    slot[j] = static_cast<double>(c);
                for (std::size_t j = 0; j < perSlot; ++j)
                    clashes += slot[j] != static_cast<double>(c) ? 1 : 0;
            });
        EXPECT_EQ(0u, clashes.load());
    }
}
