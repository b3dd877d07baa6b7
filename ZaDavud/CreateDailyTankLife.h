// Daily tank-life builders: turn the T2 files of a production day (noon to 60 s
// after the next noon) into a tank-life file of 2000 T2Tank records.
//
// Tank-life file layout (ROOT, empty title, compression 1):
//   TTree "T2TankEvent" ("tree for T2Tank objects")
//     branch "T2Tank": one T2Tank per entry, split level 0, basket 16000 bytes;
//     entry i is station i (i = 0..1999), time origin the day's noon in GPS seconds.
#pragma once

#include <string>
#include <vector>

class T2Tank;

// Builds the day's "TankLife_Y_MM_DD.root" with the periods as read.
void CreateDailyTankLife(int year, int month, int day, bool production, bool centreStorage,
                         bool mirrorCopy);
// Builds the day's "TankLife120_Y_MM_DD.root": every period ends 120 s earlier, and
// periods that this leaves empty are dropped.
void CreateDailyTankLife120(int year, int month, int day, bool production, bool centreStorage,
                            bool mirrorCopy);

namespace ZaDavud {

// Which of the two tank-life products.
enum class TankLifeVariant { Plain, Shortened120 };

// Outcome of a builder run, for callers that need more than the messages.
enum class ProductStatus { Written, AlreadyExists, Failed };

// The builder behind CreateDailyTankLife and CreateDailyTankLife120.
ProductStatus BuildDailyTankLife(int year, int month, int day, bool production,
                                 bool centreStorage, bool mirrorCopy, TankLifeVariant variant);

// Storage paths (storage prefix applied) of the day's products and inputs.
std::string TankLifePath(int year, int month, int day, bool production, bool centreStorage,
                         TankLifeVariant variant);
std::string TankLifeMirrorPath(int year, int month, int day, TankLifeVariant variant);
std::string T2FilePath(int year, int month, int day, bool centreStorage);

// The calendar day after the given one, by the tank-life builder's own month lengths
// (February has 29 days in every year divisible by 4).
void TankLifeNextDay(int& year, int& month, int& day);

// Reads the records of a tank-life file in entry order; false, with a message on
// standard error naming the file, when the file or its tree cannot be read.
bool ReadTankLifeFile(const std::string& path, std::vector<T2Tank>& records);

} // namespace ZaDavud
