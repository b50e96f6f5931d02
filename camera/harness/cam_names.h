// Orrindale: the names of the engine's setting codes that the help text
// and the capability dump both print.
#ifndef ORRINDALE_CAM_NAMES_H
#define ORRINDALE_CAM_NAMES_H

#include <cstdint>

namespace cam_names {

struct Name {
    int32_t code;
    const char *name;
};

#define CAM_NAMES(id, ...) inline constexpr Name id[] = {__VA_ARGS__}
CAM_NAMES(kOrientationNames, {0, "Normal"}, {1, "90L"}, {2, "90R"}, {3, "180"}, {4, "HFLIP"}, {5, "VFLIP"},
          {6, "DFLIP"}, {7, "ADFLIP"});
CAM_NAMES(kExpModeNames, {0, "Auto"}, {1, "Aperture Prior"}, {2, "Shutter Prior"}, {3, "Program"}, {4, "Manual"});
CAM_NAMES(kMeterNames, {0, "Auto"}, {1, "Mean"}, {2, "Central Weighted"}, {3, "Spot"}, {4, "Matrix (Evaluative)"},
          {5, "Manual"});
CAM_NAMES(kIsoNames, {0, "Auto"}, {1, "50"}, {2, "100"}, {3, "200"}, {4, "400"}, {5, "800"}, {6, "1600"},
          {7, "3200"});
CAM_NAMES(kBandFilterNames, {0, "Auto"}, {1, "Off"}, {2, "50 Hz"}, {3, "60 Hz"});
CAM_NAMES(kFlashNames, {0, "Auto"}, {1, "Off"}, {2, "On"}, {3, "Torch"}, {4, "Red Eye"});
CAM_NAMES(kWbNames, {0, "Auto"}, {1, "Incandescent"}, {2, "Daylight Fluorescent"}, {3, "Daywhite Fluorescent"},
          {4, "Coolwhite Fluorescent"}, {5, "Daylight"}, {6, "Cloudy"}, {7, "Shadow"}, {8, "Manual"});
CAM_NAMES(kFocusModeNames, {0, "Auto OneShot Center"}, {2, "Auto Continuous Video"}, {3, "Auto Continuous Picture"},
          {4, "Supper Macro"}, {5, "Macro"}, {6, "Hyper Focal"}, {7, "Infinity"}, {8, "Manual"});
CAM_NAMES(kFocusZoneNames, {0, "Average"}, {1, "Center"}, {2, "MULTIZONE1"}, {3, "MULTIZONE2"}, {4, "MULTIZONE3"},
          {5, "Manual"});
CAM_NAMES(kEffectNames, {0, "Off"}, {1, "Vivid"}, {2, "Sepia"}, {3, "Gray-scale"}, {4, "Negative"}, {5, "Solarize"},
          {8, "Oldmovie"}, {9, "Toonshading"}, {10, "Pencilsketch"}, {11, "Glow"}, {12, "Twist"}, {13, "Frame"},
          {14, "Sunshine"});
CAM_NAMES(kVideoSubModeNames, {0, "Simple"}, {1, "Video Stabilizer"}, {2, "Temporal-Noise Reduction"},
          {3, "Video Stabilizer + Temporal-Noise Reduction"});
#undef CAM_NAMES

} // namespace cam_names

#endif
