// The title and select pieces' stand-ins; see select_pieces.h.
#include "game/select_pieces.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "cabinet/credit_task.h"
#include "engine/font.h"
#include "engine/sound.h"
#include "game/phase.h"
#include "game/title_scene.h"
#include "platform/text.h"

const char16_t* const g_ExplainTexts[kExplainTextCount] = {
    u"",
    u"レバー上下でキャラクターを選択、Aボタンで決定します。",
    u"",
    u"",
    u"曲を選んでください。 レバーで選択、Aボタンで決定です。",
    u"レバー上下で曲を、レバー左右でCPUのつよさを変更できます。",
    u"レバーで選択、Aボタンで決定です。フツウバトルにカーソルを合わせ、レバーを下に入れると…",
    u"",
    u"",
    u"",
    u"",
    u"START:保存  レバー:選択  A:次の文字  B:前の文字  C:文字種切り替え",
    u"レバー左右:順位切り替え  A:前のランキング  B:次のランキング  C:戻る",
    u"トップ３を表示しています。目指せランクイン！",
    u"ルモドロップ稼動中！ Aボタンでランキング、Bボタンでデモプレイを表示できます。",
    u"ルモドロップ稼動中！ Bボタンでデモプレイを表示できます。",
    u"フツウバトル通算スコアランク",
    u"ジゴクバトル通算スコアランク",
    u"乱入バトル通算勝利数ランク",
    u"フツウバトル月間スコアランク",
    u"ジゴクバトル月間スコアランク",
    u"乱入バトル月間勝利数ランク",
    u"フツウバトル通算スコアランク",
    u"ジゴクバトル通算スコアランク",
    u"乱入バトル通算勝利数ランク",
    u"フツウバトル月間スコアランク",
    u"ジゴクバトル月間スコアランク",
    u"乱入バトル月間勝利数ランク",
};

#define QUILLON_NAME(n) u"CHARACTER " #n
const char16_t* const g_CharacterNames[kCharacterCount] = {
    QUILLON_NAME(00), QUILLON_NAME(01), QUILLON_NAME(02), QUILLON_NAME(03), QUILLON_NAME(04), QUILLON_NAME(05),
    QUILLON_NAME(06), QUILLON_NAME(07), QUILLON_NAME(08), QUILLON_NAME(09), QUILLON_NAME(10), QUILLON_NAME(11),
    QUILLON_NAME(12), QUILLON_NAME(13), QUILLON_NAME(14), QUILLON_NAME(15), QUILLON_NAME(16), QUILLON_NAME(17),
    QUILLON_NAME(18), QUILLON_NAME(19), QUILLON_NAME(20), QUILLON_NAME(21), QUILLON_NAME(22), QUILLON_NAME(23),
    QUILLON_NAME(24), QUILLON_NAME(25), QUILLON_NAME(26), QUILLON_NAME(27), QUILLON_NAME(28), QUILLON_NAME(29),
    QUILLON_NAME(30), QUILLON_NAME(31), QUILLON_NAME(32), QUILLON_NAME(33), QUILLON_NAME(34),
};
#undef QUILLON_NAME

#define QUILLON_PROFILE                                                                       \
  {u"Description, first line", u"Description, second line", u"Description, third line", \
   u"Home: -", u"Likes: -", u"Dislikes: -"}
#define QUILLON_FIVE QUILLON_PROFILE, QUILLON_PROFILE, QUILLON_PROFILE, QUILLON_PROFILE, QUILLON_PROFILE
const char16_t* const g_CharacterProfiles[kCharacterCount][kProfileLines] = {
    QUILLON_FIVE, QUILLON_FIVE, QUILLON_FIVE, QUILLON_FIVE, QUILLON_FIVE, QUILLON_FIVE, QUILLON_FIVE,
};
#undef QUILLON_FIVE
#undef QUILLON_PROFILE

void DrawCharacterProfile(plat::gfx::Device& device, int32_t character, const Vec2& position, const Vec2& scale,
                          uint32_t colour) {
  if (character < 0 || character >= kCharacterCount) return;
  const Vec2 textScale(0.55f * scale.x, 0.55f * scale.y);
  for (int i = 0; i < 3; ++i) {
    const float top = position.y - 88.0f * scale.y + 32.0f * scale.y * static_cast<float>(i);
    const float bottom = position.y + 34.0f * scale.y + 32.0f * scale.y * static_cast<float>(i);
    DrawText(&device, 19, g_CharacterProfiles[character][i], Vec2(position.x, top), textScale, Vec2(0.0f, 0.0f),
             false, colour, 3, true);
    DrawText(&device, 19, g_CharacterProfiles[character][3 + i], Vec2(position.x, bottom), textScale,
             Vec2(0.0f, 0.0f), false, colour, 3, true);
  }
}

bool StartGameFromTitle() {
  if (TryStartFromTitle() == 0) return false;
  PlaySe(44);
  PlaySe(42);
  g_TitleState = kTitleModeSelect;
  g_GamePhase = kPhaseTitle;
  PlayBgm(51);
  return true;
}

void WidenCardText(const char* text, size_t size, char16_t* out, int units) {
  if (out == nullptr || units <= 0) return;
  out[0] = u'\0';
  if (text == nullptr) return;
  const size_t length = static_cast<size_t>(std::find(text, text + size, '\0') - text);
  const std::u16string wide = plat::Cp932ToUtf16Lossy(std::string_view(text, length));
  const size_t n = std::min(wide.size(), static_cast<size_t>(units - 1));
  std::copy_n(wide.begin(), n, out);
  out[n] = u'\0';
}
