#include "Materials.h"

#include "Content.h"
#include "Textures.h"
#include "Scene/Scene.pb.h"

#include <cstdio>
#include <string>
#include <vector>

namespace SceneGen {

namespace {

enum class EKind
{
    Plain,       // Diffuse
    Ground,      // Diffuse + Light (set 1)
    Glow,        // Diffuse, self-lit
    Cutout,      // DiffuseAlpha, alpha-tested, both sides
    Blend,       // DiffuseAlpha or Diffuse png, blended, both sides
    Additive,    // DiffuseAlpha, drawn additively by the engine's overrides
    EnvSpec,     // Diffuse + Bump + Environment + EnvAlpha
};

struct Entry
{
    const char* name;
    const char* texture;
    EKind kind;
    const char* envAlpha = nullptr;   // EnvSpec: mask texture
};

// A cool moonlit tint; the ground takes its light from the light map instead.
const Rgba kNight{0.62f, 0.68f, 0.84f, 1.0f};
const Rgba kWhite{1, 1, 1, 1};

const std::vector<Entry>& Table()
{
    static const std::vector<Entry> entries = {
        // Ground under the town light map.
        {"Ground_snow", "Snow.jpg", EKind::Ground},
        {"Ground_grass", "Grass_frost.jpg", EKind::Ground},
        {"Ground_rock", "Rock_grey.jpg", EKind::Ground},
        {"Ground_sand", "Sand.jpg", EKind::Ground},
        {"Ground_cobble", "Cobble.jpg", EKind::Ground},
        {"Ground_paving", "Paving.jpg", EKind::Ground},
        {"Ground_asphalt", "Asphalt.jpg", EKind::Ground},
        {"Ground_bricks", "Brick_paving.jpg", EKind::Ground},
        {"Ground_leaves", "Leaves_ground.jpg", EKind::Ground},
        // Nature.
        {"Rock", "Rock_grey.jpg", EKind::Plain},
        {"Rock_brown", "Rock_brown.jpg", EKind::Plain},
        {"Snow", "Snow.jpg", EKind::Plain},
        {"Seabed", "Seabed.jpg", EKind::Plain},
        {"Water", "Water.jpg", EKind::Plain},
        {"Water_simple", "Water.jpg", EKind::Plain},
        {"Horizon", "Horizon.jpg", EKind::Plain},
        {"Bark", "Bark.jpg", EKind::Plain},
        {"Fir_branch", "Fir_branch.png", EKind::Cutout},
        {"Twig", "Twig.png", EKind::Cutout},
        {"Grass_tuft", "Grass_tuft.png", EKind::Cutout},
        // Walls, roofs, wood and metal.
        {"Stone_wall", "Stone_wall.jpg", EKind::Plain},
        {"Stone_dark", "Stone_dark.jpg", EKind::Plain},
        {"Brick_red", "Brick_red.jpg", EKind::Plain},
        {"Brick_brown", "Brick_brown.jpg", EKind::Plain},
        {"Plaster_cream", "Plaster_cream.jpg", EKind::Plain},
        {"Plaster_blue", "Plaster_blue.jpg", EKind::Plain},
        {"Plaster_green", "Plaster_green.jpg", EKind::Plain},
        {"Plaster_pink", "Plaster_pink.jpg", EKind::Plain},
        {"Plaster_white", "Plaster_white.jpg", EKind::Plain},
        {"Plaster_ochre", "Plaster_ochre.jpg", EKind::Plain},
        {"Boards_red", "Boards_red.jpg", EKind::Plain},
        {"Boards_blue", "Boards_blue.jpg", EKind::Plain},
        {"Boards_yellow", "Boards_yellow.jpg", EKind::Plain},
        {"Boards_white", "Boards_white.jpg", EKind::Plain},
        {"Boards_green", "Boards_green.jpg", EKind::Plain},
        {"Roof_red", "Roof_red.jpg", EKind::Plain},
        {"Roof_brown", "Roof_brown.jpg", EKind::Plain},
        {"Slate", "Slate.jpg", EKind::Plain},
        {"Wood_dark", "Wood_dark.jpg", EKind::Plain},
        {"Wood_light", "Wood_light.jpg", EKind::Plain},
        {"Metal_black", "Metal_black.jpg", EKind::Plain},
        {"Metal_green", "Metal_green.jpg", EKind::Plain},
        {"Metal_red", "Metal_red.jpg", EKind::Plain},
        {"Concrete", "Concrete.jpg", EKind::Plain},
        {"Marble", "Marble.jpg", EKind::Plain},
        {"Bone", "Bone.jpg", EKind::Plain},
        {"Flag", "Flag.jpg", EKind::Plain},
        {"Signs", "Signs.jpg", EKind::Plain},
        {"Pumpkin", "Pumpkin.jpg", EKind::Plain},
        {"Door_green", "Door_green.jpg", EKind::Plain},
        {"Door_red", "Door_red.jpg", EKind::Plain},
        {"Door_blue", "Door_blue.jpg", EKind::Plain},
        {"Door_wood", "Door_wood.jpg", EKind::Plain},
        // Reflecting surfaces.
        {"Window_glass", "Window_glass.jpg", EKind::EnvSpec, "Window_mask.jpg"},
        {"Gold_leaf", "Gold.jpg", EKind::EnvSpec, "Env_mask.jpg"},
        {"Silver_metal", "Silver.jpg", EKind::EnvSpec, "Env_mask.jpg"},
        {"Paint_boat", "Boat_paint.jpg", EKind::EnvSpec, "Env_mask.jpg"},
        // Self-lit.
        {"Lit_window", "Window_lit.jpg", EKind::Glow},
        {"Lamp_warm", "Lamp_warm.jpg", EKind::Glow},
        {"Lamp_red", "Lamp_red.jpg", EKind::Glow},
        {"Lamp_green", "Lamp_green.jpg", EKind::Glow},
        {"Lamp_violet", "Lamp_violet.jpg", EKind::Glow},
        {"Lamp_blue", "Lamp_blue.jpg", EKind::Glow},
        {"Pumpkin_lit", "Pumpkin_carved.jpg", EKind::Glow},
        {"Ghost", "Ghost.png", EKind::Blend},
        {"Smoke", "Smoke.png", EKind::Blend},
        {"Moon", "Moon.png", EKind::Additive},
        {"Moon_glow", "Moon_glow.png", EKind::Additive},
        {"Specular_sun", "Specular_sun.jpg", EKind::Glow},
    };
    return entries;
}

void SetColour(ScenePack::Color* c, const Rgba& v)
{
    c->set_r(v.r);
    c->set_g(v.g);
    c->set_b(v.b);
    c->set_a(v.a);
}

constexpr int kTextureSize = 512;

void AddEntry(CContent& content, const Entry& e)
{
    ScenePackWriter::CScenePackageWriter& w = content.Writer();
    EnsureTexture(content, e.texture);
    MaterialInfo info;
    info.name = e.name;
    info.diffuse = e.texture;
    bool selfLit = e.kind == EKind::Glow || e.kind == EKind::Additive;
    Rgba colour = e.kind == EKind::Ground || selfLit ? kWhite : kNight;
    // The land beyond the town is snow seen across a kilometre of night air;
    // under the full moonlit tint its smooth slopes stood out as a pale band
    // brighter than anything in the town.
    if (std::string(e.name) == "Snow")
        colour = Rgba{kNight.r * 0.62f, kNight.g * 0.62f, kNight.b * 0.66f, 1.0f};
    info.colour = colour;
    ScenePack::Material& m = w.AddMaterial(e.name, {colour.r, colour.g, colour.b, 1});
    if (selfLit) {
        SetColour(m.mutable_emissive(), kWhite);
        info.emissive = 1.0f;
    }
    switch (e.kind) {
    case EKind::Plain:
    case EKind::Glow:
        w.AddTextureMap(m, "Diffuse", {e.texture}, kTextureSize, kTextureSize);
        // The flag is a single sheet of cloth, seen from the square on one
        // side and from the church on the other.
        if (std::string(e.name) == "Flag")
            m.set_twosided(true);
        break;
    case EKind::Ground:
        w.AddTextureMap(m, "Diffuse", {e.texture}, kTextureSize, kTextureSize);
        w.AddTextureMap(m, "Light", {kTownLightmap}, 1024, 1024, 1, 40);
        info.lightmap = kTownLightmap;
        break;
    case EKind::Cutout:
        w.AddTextureMap(m, "DiffuseAlpha", {e.texture}, 256, 256);
        m.set_twosided(true);
        m.set_alpharef(110);
        info.draw = EDraw::AlphaTest;
        break;
    case EKind::Blend:
        w.AddTextureMap(m, std::string(e.name) == "Smoke" ? "Diffuse" : "DiffuseAlpha", {e.texture}, 256, 256);
        m.set_twosided(true);
        info.draw = EDraw::Blend;
        break;
    case EKind::Additive:
        w.AddTextureMap(m, "DiffuseAlpha", {e.texture}, 256, 256, 0, 40);
        m.set_twosided(true);
        info.draw = EDraw::Additive;
        break;
    case EKind::EnvSpec:
        EnsureTexture(content, "Window_bump.jpg");
        EnsureTexture(content, e.envAlpha);
        w.AddTextureMap(m, "Diffuse", {e.texture}, 256, 256);
        w.AddTextureMap(m, "Bump", {"Window_bump.jpg"}, 128, 128);
        // Not embedded: the engine finds the cube file through its storage.
        w.AddTextureMap(m, "Environment", {"Environment.dds"}, 256, 256);
        w.AddTextureMap(m, "EnvAlpha", {e.envAlpha}, 256, 256);
        m.set_power(24.0f);
        SetColour(m.mutable_specular(), {0.6f, 0.6f, 0.65f, 1});
        break;
    }
    content.NoteMaterial(info);
}

// Animated flame materials: a DiffuseAlpha map holding the whole sequence.
void AddFlame(CContent& content, const char* name, const char* stem)
{
    std::vector<std::string> frames;
    for (int i = 1; i <= 16; ++i) {
        char file[40];
        std::snprintf(file, sizeof file, "%s%02d.png", stem, i);
        EnsureTexture(content, file);
        frames.push_back(file);
    }
    ScenePack::Material& m = content.Writer().AddMaterial(name, {1, 1, 1, 1});
    SetColour(m.mutable_emissive(), kWhite);
    m.set_twosided(true);
    content.Writer().AddTextureMap(m, "DiffuseAlpha", frames, 64, 128, 0, 40);
    MaterialInfo info{name, frames.front(), "", kWhite, 1.0f, EDraw::Additive};
    content.NoteMaterial(info);
}

} // namespace

void MakeMaterials(CContent& content)
{
    for (const Entry& e : Table())
        AddEntry(content, e);
    AddFlame(content, "Flame_red", "Flame_red");
    AddFlame(content, "Flame_blue", "Flame_blue");
}

void LitWindowCell(int variant, float& u0, float& v0)
{
    u0 = (variant & 1) ? 0.5f : 0.0f;
    v0 = (variant & 2) ? 0.5f : 0.0f;
}

} // namespace SceneGen
