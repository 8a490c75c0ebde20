// The credits of the ending and its closing notice.
//
// Placeholders until the game's credits are supplied: 46 entries in the shape the
// roll expects (role headings emphasised, the people of each role after them) and a
// neutral closing line. Replace the texts, keep the count.
#include "game/end_screens.h"

const StaffRollEntry g_StaffRoll[kStaffRollEntries] = {
    {u"PRODUCER", 1},           {u"Staff Name 01", 0}, {u"Staff Name 02", 0}, {u"DIRECTOR", 1},
    {u"Staff Name 03", 0},      {u"PLANNING", 1},      {u"Staff Name 04", 0}, {u"Staff Name 05", 0},
    {u"Staff Name 06", 0},      {u"PROGRAM", 1},       {u"Staff Name 07", 0}, {u"Staff Name 08", 0},
    {u"Staff Name 09", 0},      {u"Staff Name 10", 0}, {u"GRAPHIC", 1},       {u"Staff Name 11", 0},
    {u"Staff Name 12", 0},      {u"Staff Name 13", 0}, {u"Staff Name 14", 0}, {u"CHARACTER ART", 1},
    {u"Staff Name 15", 0},      {u"Staff Name 16", 0}, {u"SOUND", 1},         {u"Staff Name 17", 0},
    {u"Staff Name 18", 0},      {u"Staff Name 19", 0}, {u"Staff Name 20", 0}, {u"NETWORK", 1},
    {u"Staff Name 21", 0},      {u"Staff Name 22", 0}, {u"HARDWARE", 1},      {u"Staff Name 23", 0},
    {u"Staff Name 24", 0},      {u"TEST", 1},          {u"Staff Name 25", 0}, {u"Staff Name 26", 0},
    {u"Staff Name 27", 0},      {u"PROMOTION", 1},     {u"Staff Name 28", 0}, {u"Staff Name 29", 0},
    {u"SPECIAL THANKS", 1},     {u"Staff Name 30", 0}, {u"Staff Name 31", 0}, {u"Staff Name 32", 0},
    {u"EXECUTIVE PRODUCER", 1}, {u"Staff Name 33", 0},
};

const char16_t* const g_ClosingNotice = u"THANK YOU FOR PLAYING";
