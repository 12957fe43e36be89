#pragma once
// The slots of the user options. The options file "user.opt" stores its
// values by slot, so a slot keeps its number for ever; each slot is named
// once here, beside the key by which skins and SETATTRIBUTE reach it: a
// row of the tables below both defines the slot's constant and puts it in
// the key list. Numeric and string slots are numbered apart and named
// apart: kOption... for numbers, kTextOption... for strings.

#include <string_view>

namespace ui {

// A slot reads as its number wherever an index is asked for.
struct OptionSlot {
  int slot;
  std::u16string_view key;  // empty for a slot no key reaches
  constexpr operator int() const { return slot; }
};

// The numeric slots that have a key, in slot order: X(constant, slot, key).
#define OV_NUMERIC_OPTION_SLOTS(X)                                   \
  X(kOptionMediaBrowserSort, 0, u"MediaBrowserSort")                 \
  X(kOptionAudioTrackPlayPercentage, 1, u"AudioTrackPlayPercentage") \
  X(kOptionVideoTrackPlayPercentage, 2, u"VideoTrackPlayPercentage") \
  X(kOptionImageTrackPlayPercentage, 3, u"ImageTrackPlayPercentage") \
  X(kOptionRenderPercentage, 4, u"RenderPercentage")                 \
  X(kOptionPreviewPlayPercentage, 5, u"PreviewPlayPercentage")       \
  X(kOptionAssignKenBurnsToAll, 6, u"AssignKenBurnsToAll")           \
  X(kOptionAssignOverlayToAll, 7, u"AssignOverlayToAll")             \
  X(kOptionAssignPhotoEffectToAll, 8, u"AssignPhotoEffectToAll")     \
  X(kOptionPhotoEffect, 9, u"PhotoEffect")                           \
  X(kOptionEffectType, 10, u"EffectType")                            \
  X(kOptionEffectSpeed, 11, u"EffectSpeed")                          \
  X(kOptionEffectDir, 12, u"EffectDir")                              \
  X(kOptionDecompressionPercentage, 13, u"DecompressionPercentage")  \
  X(kOptionImageInterval, 14, u"ImageInterval")                      \
  X(kOptionKenBurnsPosition, 15, u"KenBurnsPosition")                \
  X(kOptionKenStart, 16, u"KenStart")                                \
  X(kOptionKenEnd, 17, u"KenEnd")                                    \
  X(kOptionTextBackGndColour, 18, u"TextBackGndColour")              \
  X(kOptionTextColour, 19, u"TextColour")                            \
  X(kOptionTextSize, 20, u"TextSize")                                \
  X(kOptionTextFont, 21, u"TextFont")                                \
  X(kOptionTextBold, 22, u"TextBold")                                \
  X(kOptionTextItalic, 23, u"TextItalic")                            \
  X(kOptionTextUnderline, 24, u"TextUnderline")                      \
  X(kOptionTextJust, 25, u"TextJust")                                \
  X(kOptionTextVAlign, 26, u"TextVAlign")                            \
  X(kOptionWizardSetting, 27, u"WizardSetting")                      \
  X(kOptionWizardMediaType, 28, u"WizardMediaType")                  \
  X(kOptionWizardMediaSize, 29, u"WizardMediaSize")                  \
  X(kOptionWizardMediaDimension, 30, u"WizardMediaDimension")        \
  X(kOptionWizardMediaFps, 31, u"WizardMediaFps")                    \
  X(kOptionWizardMediaAudioRate, 32, u"WizardMediaAudioRate")        \
  X(kOptionWizardMediaBps, 33, u"WizardMediaBps")                    \
  X(kOptionWizardMediaLength, 34, u"WizardMediaLength")              \
  X(kOptionWizardMediaCodec, 35, u"WizardMediaCodec")                \
  X(kOptionMixDurationLeft, 36, u"MixDurationLeft")                  \
  X(kOptionCutFlagStart, 38, u"CutFlagStart")                        \
  X(kOptionCutFlagEnd, 39, u"CutFlagEnd")                            \
  X(kOptionHelpOn, 45, u"HelpOn")

// The string slots that have a key, in slot order.
#define OV_TEXT_OPTION_SLOTS(X)                              \
  X(kTextOptionLoadedSkin, 0, u"LoadedSkin")                 \
  X(kTextOptionCurrentSkinLanuage, 1, u"CurrentSkinLanuage") \
  X(kTextOptionLoadedLang, 2, u"LoadedLang")                 \
  X(kTextOptionAudioTrackTitle, 3, u"AudioTrackTitle")       \
  X(kTextOptionAudioTrackLen, 4, u"AudioTrackLen")           \
  X(kTextOptionAudioTrackPos, 5, u"AudioTrackPos")           \
  X(kTextOptionVideoTrackTitle, 6, u"VideoTrackTitle")       \
  X(kTextOptionVideoTrackLen, 7, u"VideoTrackLen")           \
  X(kTextOptionVideoTrackPos, 8, u"VideoTrackPos")           \
  X(kTextOptionPreviewPos, 9, u"PreviewPos")                 \
  X(kTextOptionPreviewLen, 10, u"PreviewLen")                \
  X(kTextOptionVersion, 11, u"Version")                      \
  X(kTextOptionTrackProgress, 12, u"TrackProgress")          \
  X(kTextOptionImageTrackPos, 13, u"ImageTrackPos")          \
  X(kTextOptionImageTrackLen, 14, u"ImageTrackLen")          \
  X(kTextOptionImageTrackTitle, 15, u"ImageTrackTitle")      \
  X(kTextOptionSetLocationDir, 16, u"SetLocationDir")        \
  X(kTextOptionCalDate, 17, u"Cal_Date")                     \
  X(kTextOptionOverlayEffect, 18, u"OverlayEffect")          \
  X(kTextOptionEffectFilename, 19, u"EffectFilename")

#define OV_OPTION_SLOT_CONSTANT(name, slot, key) inline constexpr OptionSlot name = {slot, key};
#define OV_OPTION_SLOT_ENTRY(name, slot, key) name,

OV_NUMERIC_OPTION_SLOTS(OV_OPTION_SLOT_CONSTANT)
OV_TEXT_OPTION_SLOTS(OV_OPTION_SLOT_CONSTANT)

// Every numeric slot that has a key, in slot order.
inline constexpr OptionSlot kNumericOptionSlots[] = {OV_NUMERIC_OPTION_SLOTS(OV_OPTION_SLOT_ENTRY)};
// Every string slot that has a key, in slot order.
inline constexpr OptionSlot kTextOptionSlots[] = {OV_TEXT_OPTION_SLOTS(OV_OPTION_SLOT_ENTRY)};

#undef OV_OPTION_SLOT_ENTRY
#undef OV_OPTION_SLOT_CONSTANT
#undef OV_TEXT_OPTION_SLOTS
#undef OV_NUMERIC_OPTION_SLOTS

// Slots no key reaches.
// The help tips shown so far, four masks of 32 tips each.
inline constexpr OptionSlot kOptionHelpShown = {41, {}};
// The skin file in use and the mix saved or opened last.
inline constexpr OptionSlot kTextOptionSkinPath = {21, {}};
inline constexpr OptionSlot kTextOptionLastProject = {22, {}};

}  // namespace ui
