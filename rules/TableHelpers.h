#pragma once

// Free helpers shared by the table-logic classes: random numbers and dice, a random
// permutation, elapsed playing time, score levels and their coefficients, flag tests over
// the users' flag words, small int-array helpers for card lists, level names, card records
// and the path of the server's ini file.

#include "rules/TableEnv.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace krel {

// One card of the card-table base's deck (28 bytes).
struct CardRecord {
    int32_t id = -1;
    int32_t suit = 0;
    int32_t value = 0;
    int32_t status = 0; // 0 built, 1 held, -1 played or removed, -2 taken as a substitute
    int32_t owner = -1; // chair, -1 none
    int32_t position = -1;
    int32_t flag = 0;
};
static_assert(sizeof(CardRecord) == 28);

inline constexpr int kCardStatusBuilt = 0;
inline constexpr int kCardStatusHeld = 1;
inline constexpr int kCardStatusRemoved = -1;
inline constexpr int kCardStatusSubstitute = -2;

// Score levels: level i is reached from unit x threshold i.
inline constexpr int kLevelCount = 20;
inline constexpr int kLevelThresholds[kLevelCount] = {
    0,    10,   30,   60,    100,   200,   400,   640,   920,   1240,
    2140, 4640, 7390, 10390, 13640, 20640, 35640, 51640, 68640, 86640};
inline constexpr int kLevelCoefficients[kLevelCount] = {
    1, 2, 3, 4, 5, 10, 12, 14, 16, 18, 50, 55, 60, 65, 70, 150, 160, 170, 180, 190};

// An entry of a level-name table: the level as key, then its name (GBK, up to 32 bytes).
struct LevelNameEntry {
    int32_t key = 0;
    char name[32] = {};
};
static_assert(sizeof(LevelNameEntry) == 36);
using LevelNameMap = std::map<int, LevelNameEntry>;

// Seeds the generator with the time in seconds and returns a number in 0..n-1 (0 for n <= 0).
int RandomIndex(TableEnv& env, int n);

// Seeds with time + seed x 1000 and rolls two dice 1..6. Returns 1.
int RollTwoDice(TableEnv& env, int& a, int& b, int seed);

// A random permutation of 0..n-1 (seeded with time + seed x 1000). Returns 1.
int ShuffleIndexes(TableEnv& env, std::vector<int>& out, int n, int seed);

// No start tick (0): both 0, returns 0. Else the whole seconds since startTick (0 when above
// cap) and those seconds / 60 as minutes; returns 1.
int ElapsedSince(TableClock& clock, uint32_t startTick, int& seconds, int& minutes, int cap);

// 0 for a score <= 0; else the highest level whose threshold x unit the score reaches.
int LevelOfScore(int score, int unit);

// With b the smallest of the n values: 2^floor(log2(max(b, 100) / 100)) x (x / 10 + 1),
// limited to the int range.
int LowestScoreCoefficient(const int* values, int x, int n);

// The coefficient of the level of the smallest of the n values (x takes no part in it).
int LowestLevelCoefficient(const int* values, int x, int n, int unit);

// Copies the name of the entry under key into out (cut to outSize - 1 bytes on a character
// boundary and terminated); nothing when the key is absent.
void FindLevelName(const LevelNameMap& map, int key, char* out, std::size_t outSize);

int AllHaveFlag(const int* flags, int n, int mask);
int AllHaveFlag2(const int* flags, int n);
int AllHaveFlag4(const int* flags, int n);
int AllHaveFlag4000(const int* flags, int n);
int AnyHasFlag(const int* flags, int n, int mask);

// Sets len entries to -1 (nothing for len <= 0); returns -1.
int FillMinusOne(int* list, int len);
// Number of entries >= 0.
int CountValid(const int* list, int len);
// The first entry that is not -1, else -1.
int FirstValid(const int* list, int len);
// The sum of len ints, limited to the int range.
int SumInts(const int* list, int len);
// Empties dest and appends a copy of every record of src; returns the count.
int CopyCardRecords(std::vector<CardRecord>& dest, const std::vector<CardRecord>& src);
// 1 when no value other than -1 occurs twice.
int AllDistinct(const int* list, int len);

// The program's folder followed by "KrElSvr.ini".
std::string GetServerIniPath();

} // namespace krel
