#pragma once
#include <cstdint>

namespace orvane {

// One colour of the design components, 0xRRGGBB in sRGB at full opacity.
struct DesignColor {
    std::uint32_t hex = 0;

    double red() const { return ((hex >> 16) & 0xFF) / 255.0; }
    double green() const { return ((hex >> 8) & 0xFF) / 255.0; }
    double blue() const { return (hex & 0xFF) / 255.0; }
    bool operator==(const DesignColor &) const = default;
};

// The colour tokens the panes draw with; the theme picks the dark or the light palette.
struct DesignPalette {
    DesignColor canvas, navigation, surface, raised, text, secondary, accent, onAccent, success, warning, fault, border;

    static const DesignPalette dark;
    static const DesignPalette light;
    bool operator==(const DesignPalette &) const = default;
};

inline constexpr DesignPalette darkPalette{{0x11141A}, {0x0C1016}, {0x191F29}, {0x222B38}, {0xF4F7FB}, {0xA6B2C3},
                                           {0x6CD7EE}, {0x10242C}, {0x62C69B}, {0xE5B85D}, {0xF17C8A}, {0x344154}};
inline constexpr DesignPalette lightPalette{{0xF4F6FA}, {0xEEF1F6}, {0xFFFFFF}, {0xE6EDF5}, {0x152033}, {0x5B6779},
                                            {0x146F85}, {0xFFFFFF}, {0x16724B}, {0x8C5A12}, {0xB12E47}, {0xC9D3E1}};
inline const DesignPalette DesignPalette::dark = darkPalette;
inline const DesignPalette DesignPalette::light = lightPalette;

} // namespace orvane
