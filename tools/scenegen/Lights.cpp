#include "Lights.h"

#include "Content.h"
#include "Scene/Scene.pb.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace SceneGen {

namespace {

struct Family
{
    const char* name;
    float r, g, b;      // colour as tuned (may exceed 1)
    float range;        // scene units
    float attenQuad;
};

// The tuned defaults of each family.
const Family kFamilies[] = {
    {"OmniBridge", 0.0100002438f, 1.7000001669f, 3.0000002384f, 8000, 0.000004f},
    {"OmniFire", 12.2999992371f, 5.0000004768f, 0.3000001907f, 20000, 0.000003f},
    {"OmniLampBig", 11.2999992371f, 5.3000001907f, 0.3999996185f, 20000, 0.000003f},
    {"OmniLampSmall", 10.3000001907f, 8.0999994278f, 0.3000001907f, 8000, 0.000005f},
    {"OmniLampSmallGreen", 0.3000000119f, 0.3000000119f, 0.3000000119f, 0, 0},
    {"OmniLampSmallViolet", 1.3000001907f, 1.2999992371f, 13.2999992371f, 8000, 0.000004f},
    {"OmniPumpkinCenter", 12.2999992371f, 8.3000001907f, 0.5000001788f, 20000, 0.000001f},
    {"OmniPumpkins", 10.2999992371f, 5.0999994278f, 0.3000001907f, 5000, 0.000004f},
    {"OmniSmallGreen", 1.1999999285f, 4.3000001907f, 0.8999998569f, 8000, 0.000004f},
    {"OmniSmallLightsBlue", 0.0089999679f, 7.3999953270f, 7.3000001907f, 8000, 0.000004f},
    {"OmniSphere", 0.3000000119f, 0.3000000119f, 0.3000000119f, 0, 0},
    {"OmniSphereBlue", 0.3000000119f, 0.3000000119f, 0.3000000119f, 5000, 0.000004f},
    {"OmniSphereGreen", 0.1000000164f, 7.3000001907f, 2.3000001907f, 8000, 0.000004f},
    {"OmniSphereRed", 0.3000000119f, 0.3000000119f, 0.3000000119f, 5000, 0.000004f},
    {"OmniSphereViolet", 4.3000001907f, 2.3000001907f, 6.3000001907f, 7000, 0.000005f},
    {"OmniWindow", 0.3000000119f, 0.3000000119f, 0.3000000119f, 0, 0},
    {"OmniWindowGreen", 0.6999999881f, 2.3000001907f, 0.7999998927f, 8000, 0.000005f},
    {"OmniWindowRed", 1.2999999523f, 0.3000000119f, 0.3000000119f, 5000, 0.0000006f},
    {"OmniWindowViolet", 0.3000000119f, 0.3000000119f, 1.2999999523f, 5000, 0.000004f},
    {"OmniWindowsBlue", 0.0f, 6.8000001907f, 6.3000001907f, 6000, 0.000007f},
};

const Family& FindFamily(const std::string& name)
{
    for (const Family& f : kFamilies)
        if (name == f.name)
            return f;
    throw std::logic_error("unknown light family " + name);
}

} // namespace

const std::vector<std::string>& LightFamilies()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const Family& f : kFamilies)
            n.push_back(f.name);
        return n;
    }();
    return names;
}

std::string AddFamilyLight(CContent& content, const std::string& family, V3 position)
{
    const Family& f = FindFamily(family);
    int n = content.NextNumber("light " + family);
    char name[64];
    std::snprintf(name, sizeof name, "%s_%02d", f.name, n);
    content.ClaimName(name);
    // The package colour is the tuned colour scaled into 0..1 (the tuning
    // applies the full value at run time).
    float peak = std::max({f.r, f.g, f.b, 1.0f});
    ScenePackWriter::Rgba colour{f.r / peak, f.g / peak, f.b / peak, 1};
    ScenePack::Light& light =
        content.Writer().AddLight(name, ScenePack::Light_Type_POINT, colour, Move(position));
    light.set_range(f.range > 0 ? f.range : 1.0f);
    light.set_attenconst(0.0f);
    // Shaders that derive a range from the attenuation need a linear term.
    light.set_attenlinear(1.0f / std::max(1000.0f, f.range));
    light.set_attenquad(f.attenQuad);
    content.AddLightRecord({name, position, Rgba{colour.r, colour.g, colour.b, 1}, f.range});
    return name;
}

} // namespace SceneGen
