#pragma once
// The slots of the user options. The options file "user.opt" stores its
// values by slot, so a slot keeps its number for ever; each slot is named
// once here, beside the key by which skins and SETATTRIBUTE reach it.
// Numeric and string slots are numbered apart and named apart: kOption...
// for numbers, kTextOption... for strings.

#include <string_view>

namespace ui {

// A slot reads as its number wherever an index is asked for.
struct OptionSlot {
  int slot;
  std::u16string_view key;  // empty for a slot no key reaches
  constexpr operator int() const { return slot; }
};

// Numeric slots.
inline constexpr OptionSlot kOptionMediaBrowserSort = {0, u"MediaBrowserSort"};
inline constexpr OptionSlot kOptionAudioTrackPlayPercentage = {1, u"AudioTrackPlayPercentage"};
inline constexpr OptionSlot kOptionVideoTrackPlayPercentage = {2, u"VideoTrackPlayPercentage"};
inline constexpr OptionSlot kOptionImageTrackPlayPercentage = {3, u"ImageTrackPlayPercentage"};
inline constexpr OptionSlot kOptionRenderPercentage = {4, u"RenderPercentage"};
inline constexpr OptionSlot kOptionPreviewPlayPercentage = {5, u"PreviewPlayPercentage"};
inline constexpr OptionSlot kOptionAssignKenBurnsToAll = {6, u"AssignKenBurnsToAll"};
inline constexpr OptionSlot kOptionAssignOverlayToAll = {7, u"AssignOverlayToAll"};
inline constexpr OptionSlot kOptionAssignPhotoEffectToAll = {8, u"AssignPhotoEffectToAll"};
inline constexpr OptionSlot kOptionPhotoEffect = {9, u"PhotoEffect"};
inline constexpr OptionSlot kOptionEffectType = {10, u"EffectType"};
inline constexpr OptionSlot kOptionEffectSpeed = {11, u"EffectSpeed"};
inline constexpr OptionSlot kOptionEffectDir = {12, u"EffectDir"};
inline constexpr OptionSlot kOptionDecompressionPercentage = {13, u"DecompressionPercentage"};
inline constexpr OptionSlot kOptionImageInterval = {14, u"ImageInterval"};
inline constexpr OptionSlot kOptionKenBurnsPosition = {15, u"KenBurnsPosition"};
inline constexpr OptionSlot kOptionKenStart = {16, u"KenStart"};
inline constexpr OptionSlot kOptionKenEnd = {17, u"KenEnd"};
inline constexpr OptionSlot kOptionTextBackGndColour = {18, u"TextBackGndColour"};
inline constexpr OptionSlot kOptionTextColour = {19, u"TextColour"};
inline constexpr OptionSlot kOptionTextSize = {20, u"TextSize"};
inline constexpr OptionSlot kOptionTextFont = {21, u"TextFont"};
inline constexpr OptionSlot kOptionTextBold = {22, u"TextBold"};
inline constexpr OptionSlot kOptionTextItalic = {23, u"TextItalic"};
inline constexpr OptionSlot kOptionTextUnderline = {24, u"TextUnderline"};
inline constexpr OptionSlot kOptionTextJust = {25, u"TextJust"};
inline constexpr OptionSlot kOptionTextVAlign = {26, u"TextVAlign"};
inline constexpr OptionSlot kOptionWizardSetting = {27, u"WizardSetting"};
inline constexpr OptionSlot kOptionWizardMediaType = {28, u"WizardMediaType"};
inline constexpr OptionSlot kOptionWizardMediaSize = {29, u"WizardMediaSize"};
inline constexpr OptionSlot kOptionWizardMediaDimension = {30, u"WizardMediaDimension"};
inline constexpr OptionSlot kOptionWizardMediaFps = {31, u"WizardMediaFps"};
inline constexpr OptionSlot kOptionWizardMediaAudioRate = {32, u"WizardMediaAudioRate"};
inline constexpr OptionSlot kOptionWizardMediaBps = {33, u"WizardMediaBps"};
inline constexpr OptionSlot kOptionWizardMediaLength = {34, u"WizardMediaLength"};
inline constexpr OptionSlot kOptionWizardMediaCodec = {35, u"WizardMediaCodec"};
inline constexpr OptionSlot kOptionMixDurationLeft = {36, u"MixDurationLeft"};
inline constexpr OptionSlot kOptionCutFlagStart = {38, u"CutFlagStart"};
inline constexpr OptionSlot kOptionCutFlagEnd = {39, u"CutFlagEnd"};
// The help tips shown so far, four masks of 32 tips each; no key reaches them.
inline constexpr OptionSlot kOptionHelpShown = {41, {}};
inline constexpr OptionSlot kOptionHelpOn = {45, u"HelpOn"};

// String slots.
inline constexpr OptionSlot kTextOptionLoadedSkin = {0, u"LoadedSkin"};
inline constexpr OptionSlot kTextOptionCurrentSkinLanuage = {1, u"CurrentSkinLanuage"};
inline constexpr OptionSlot kTextOptionLoadedLang = {2, u"LoadedLang"};
inline constexpr OptionSlot kTextOptionAudioTrackTitle = {3, u"AudioTrackTitle"};
inline constexpr OptionSlot kTextOptionAudioTrackLen = {4, u"AudioTrackLen"};
inline constexpr OptionSlot kTextOptionAudioTrackPos = {5, u"AudioTrackPos"};
inline constexpr OptionSlot kTextOptionVideoTrackTitle = {6, u"VideoTrackTitle"};
inline constexpr OptionSlot kTextOptionVideoTrackLen = {7, u"VideoTrackLen"};
inline constexpr OptionSlot kTextOptionVideoTrackPos = {8, u"VideoTrackPos"};
inline constexpr OptionSlot kTextOptionPreviewPos = {9, u"PreviewPos"};
inline constexpr OptionSlot kTextOptionPreviewLen = {10, u"PreviewLen"};
inline constexpr OptionSlot kTextOptionVersion = {11, u"Version"};
inline constexpr OptionSlot kTextOptionTrackProgress = {12, u"TrackProgress"};
inline constexpr OptionSlot kTextOptionImageTrackPos = {13, u"ImageTrackPos"};
inline constexpr OptionSlot kTextOptionImageTrackLen = {14, u"ImageTrackLen"};
inline constexpr OptionSlot kTextOptionImageTrackTitle = {15, u"ImageTrackTitle"};
inline constexpr OptionSlot kTextOptionSetLocationDir = {16, u"SetLocationDir"};
inline constexpr OptionSlot kTextOptionCalDate = {17, u"Cal_Date"};
inline constexpr OptionSlot kTextOptionOverlayEffect = {18, u"OverlayEffect"};
inline constexpr OptionSlot kTextOptionEffectFilename = {19, u"EffectFilename"};
// The skin file in use and the mix saved or opened last; no key reaches them.
inline constexpr OptionSlot kTextOptionSkinPath = {21, {}};
inline constexpr OptionSlot kTextOptionLastProject = {22, {}};

// Every numeric slot that has a key, in slot order.
inline constexpr OptionSlot kNumericOptionSlots[] = {
    kOptionMediaBrowserSort,
    kOptionAudioTrackPlayPercentage,
    kOptionVideoTrackPlayPercentage,
    kOptionImageTrackPlayPercentage,
    kOptionRenderPercentage,
    kOptionPreviewPlayPercentage,
    kOptionAssignKenBurnsToAll,
    kOptionAssignOverlayToAll,
    kOptionAssignPhotoEffectToAll,
    kOptionPhotoEffect,
    kOptionEffectType,
    kOptionEffectSpeed,
    kOptionEffectDir,
    kOptionDecompressionPercentage,
    kOptionImageInterval,
    kOptionKenBurnsPosition,
    kOptionKenStart,
    kOptionKenEnd,
    kOptionTextBackGndColour,
    kOptionTextColour,
    kOptionTextSize,
    kOptionTextFont,
    kOptionTextBold,
    kOptionTextItalic,
    kOptionTextUnderline,
    kOptionTextJust,
    kOptionTextVAlign,
    kOptionWizardSetting,
    kOptionWizardMediaType,
    kOptionWizardMediaSize,
    kOptionWizardMediaDimension,
    kOptionWizardMediaFps,
    kOptionWizardMediaAudioRate,
    kOptionWizardMediaBps,
    kOptionWizardMediaLength,
    kOptionWizardMediaCodec,
    kOptionMixDurationLeft,
    kOptionCutFlagStart,
    kOptionCutFlagEnd,
    kOptionHelpOn};

// Every string slot that has a key, in slot order.
inline constexpr OptionSlot kTextOptionSlots[] = {
    kTextOptionLoadedSkin,
    kTextOptionCurrentSkinLanuage,
    kTextOptionLoadedLang,
    kTextOptionAudioTrackTitle,
    kTextOptionAudioTrackLen,
    kTextOptionAudioTrackPos,
    kTextOptionVideoTrackTitle,
    kTextOptionVideoTrackLen,
    kTextOptionVideoTrackPos,
    kTextOptionPreviewPos,
    kTextOptionPreviewLen,
    kTextOptionVersion,
    kTextOptionTrackProgress,
    kTextOptionImageTrackPos,
    kTextOptionImageTrackLen,
    kTextOptionImageTrackTitle,
    kTextOptionSetLocationDir,
    kTextOptionCalDate,
    kTextOptionOverlayEffect,
    kTextOptionEffectFilename};

}  // namespace ui
