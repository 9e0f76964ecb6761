// The string table: every text the studio shows, by id, and the one checked formatter for the
// printf-style formats among them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The text of string `id`, or nullptr when the table has no such entry.
const char* FindStringText(uint32_t id);

// The text of string `id`; an empty text when the table has no such entry.
std::string LoadStringText(uint32_t id);

// Number of entries (for checks over the whole table).
size_t StringTableSize();
// The id of entry `index` in ascending id order.
uint32_t StringTableIdAt(size_t index);
