// The words a player name may not hold (lower case; the name is lower-cased for the
// test), ended by a null entry.
//
// Placeholders until the operator's list is supplied: invented tokens of the list's
// shape (112 words of 2 to 11 characters: 34 of ASCII letters, 38 of hiragana, 39 of
// katakana, one mixing both), each starting with a letter pair that no word or name
// holds, so no real name is refused. Replace this file with the operator's list; keep
// the null end.
#include "game/name_entry.h"

const char16_t* const g_RejectedNameWords[kRejectedNameWords + 1] = {
    // 34 of ASCII letters
    u"zq", u"zqj", u"zqvx", u"zqkjk", u"zqqvqx", u"zqxqxvk", u"zqjxvkqx", u"zqvjkqxvk",
    u"zqkvqxvkqx", u"zqqkxvkqxvk", u"zqvv", u"zqkkx", u"zqqqjk", u"zqxjkqx", u"zqjvqxvk",
    u"zqvkxvkqx", u"zqkqjkqxvk", u"zqqxkqxvkqx", u"zqvq", u"zqkxk", u"zqqjqx", u"zqxkxvk",
    u"zqjqjkqx", u"zqvxkqxvk", u"zqkjqxvkqx", u"zqqvxvkqxvk", u"zqvj", u"zqkvx", u"zqqkjk",
    u"zqxxkqx", u"zqjjqxvk", u"zqvvxvkqx", u"zqkkjkqxvk", u"zqqqvqxvkqx",
    // 38 of hiragana
    u"ゎぁぁぇぉ", u"ゎぁぃぉゃゅ", u"ゎぁぅゃゅょゎ", u"ゎぁぇゅょゎぁぅ", u"ゎぁぉょゎぁぅぇぉ", u"ゎぁゃゎぁぅぇぉゃゅ", u"ゎぁゅぁぅぇぉゃゅょゎ",
    u"ゎぁ", u"ゎぁゎ", u"ゎぁぁぉ", u"ゎぁぃゃゅ", u"ゎぁぅゅょゎ", u"ゎぁぇょゎぁぅ", u"ゎぁぉゎぁぅぇぉ", u"ゎぁゃぁぅぇぉゃゅ",
    u"ゎぁゅぃぇぉゃゅょゎ", u"ゎぁょぅぉゃゅょゎぁぅ", u"ゎぁぁ", u"ゎぁぃゅ", u"ゎぁぅょゎ", u"ゎぁぇゎぁぅ", u"ゎぁぉぁぅぇぉ", u"ゎぁゃぃぇぉゃゅ",
    u"ゎぁゅぅぉゃゅょゎ", u"ゎぁょぇゃゅょゎぁぅ", u"ゎぁゎぉゅょゎぁぅぇぉ", u"ゎぁぃ", u"ゎぁぅゎ", u"ゎぁぇぁぅ", u"ゎぁぉぃぇぉ", u"ゎぁゃぅぉゃゅ",
    u"ゎぁゅぇゃゅょゎ", u"ゎぁょぉゅょゎぁぅ", u"ゎぁゎゃょゎぁぅぇぉ", u"ゎぁぁょゎぁぅぇぉゃゅ", u"ゎぁぅ", u"ゎぁぇぃ", u"ゎぁぉぅぉ",
    // 39 of katakana
    u"ヮァァェォャュ", u"ヮァィォャュョヮ", u"ヮァゥャュョヮァゥ", u"ヮァェュョヮァゥェォ", u"ヮァォョヮァゥェォャュ", u"ヮァ", u"ヮァュ", u"ヮァョィ",
    u"ヮァヮゥォ", u"ヮァァォャュ", u"ヮァィャュョヮ", u"ヮァゥュョヮァゥ", u"ヮァェョヮァゥェォ", u"ヮァォヮァゥェォャュ", u"ヮァャァゥェォャュョヮ",
    u"ヮァョ", u"ヮァヮェ", u"ヮァァャュ", u"ヮァィュョヮ", u"ヮァゥョヮァゥ", u"ヮァェヮァゥェォ", u"ヮァォァゥェォャュ", u"ヮァャィェォャュョヮ",
    u"ヮァュゥォャュョヮァゥ", u"ヮァヮ", u"ヮァァュ", u"ヮァィョヮ", u"ヮァゥヮァゥ", u"ヮァェァゥェォ", u"ヮァォィェォャュ", u"ヮァャゥォャュョヮ",
    u"ヮァュェャュョヮァゥ", u"ヮァョォュョヮァゥェォ", u"ヮァァ", u"ヮァィヮ", u"ヮァゥァゥ", u"ヮァェィェォ", u"ヮァォゥォャュ", u"ヮァャェャュョヮ",
    // 1 mixing hiragana and katakana
    u"ゎヮゎヮ",
    nullptr,
};
