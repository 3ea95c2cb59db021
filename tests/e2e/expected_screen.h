// The screen a run should leave, built cell by cell in code page 437, and its comparison with
// what a tmux pane shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/tmux_session.h"

namespace vozudo::e2e {

// Rows of exactly as many code page 437 characters as the screen has columns.
using ScreenCells = std::vector<std::string>;

ScreenCells BlankScreen(int rows = 25, int columns = 80);
// Writes `cp437` into `row` from `column` (both from 1); it must fit on the row.
void PutText(ScreenCells& screen, int row, int column, const std::string& cp437);

// A run's screen once the walk has begun, with the list band (rows 9 to 22) still blank: frame,
// banners, scanning header with `id_list` from `id_column`, and the record total.
ScreenCells RunFrame(const std::string& id_list, int id_column, int64_t total);

// The glyphs of a code page 437 text as UTF-8, for the characters the program's screens use.
std::string GlyphsUtf8(const std::string& cp437);

// The first `columns` cells of each of the first `rows` rows of a pane.
PaneRows TopLeft(const PaneRows& pane, int rows, int columns);

// Compares rows first_row to last_row (from 1) of the pane with the expected cells, one
// failure per differing row.
void ExpectRows(const PaneRows& pane, const ScreenCells& expected, int first_row, int last_row);
void ExpectScreen(const PaneRows& pane, const ScreenCells& expected);

}  // namespace vozudo::e2e
