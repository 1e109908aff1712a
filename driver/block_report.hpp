// The player's report about data blocks it cannot use (block_report.cpp).
#pragma once

// After the set-up places: one line on standard error per used block that cannot be used, only
// when standard error is a terminal.
void ReportUnusableBlocks();
