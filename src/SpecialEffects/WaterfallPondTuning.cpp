// The pond's tuned values: each path is made sure to exist (with the pond's
// default when the control file lacks it), marked in use, and bound to a
// setter that runs at once and on every edit. Every binding is a one-value
// callback the pond keeps, so a later Init (the set-up after a device loss or
// a light error) replaces the pond's bindings instead of adding to them, and
// destruction takes them off the tree.
#include "SpecialEffects/WaterfallPond.h"

#include "Utils/TuningControl.h"

// Makes sure a tuning path exists before it is bound. A missing path is created through
// GetValueOrDefault with the pond's default. An existing one is only read, which marks it in use.
// Each Link method calls this before Bind. That way the setter's first run, at registration, sees
// the tuned or default value and not the 0 that registration would create.
void CWaterfallPond::Ensure(const std::string& path, float defaultValue)
{
    if (!m_pTuning->Exists(path))
        m_pTuning->GetValueOrDefault(defaultValue, path);
    else
        m_pTuning->GetValue(path);  // marks it in use and uncommented
}

namespace {

// A one-value binding whose callback is kept for removal.
void Bind(TuningControl& tuning, std::vector<std::shared_ptr<const TuningControl::Callback1>>& kept,
          const std::string& path, TuningControl::Callback1 callback)
{
    // Only a non-null handle is kept. A registration that fails leaves nothing in
    // m_TuningBindings, so Unbind never tries to remove it.
    if (auto handle = tuning.RegisterCallback(path, std::move(callback)))
        kept.push_back(std::move(handle));
}

} // namespace

void CWaterfallPond::Init(const std::string& prefix, TuningControl* tuning, bool linkFog)
{
    // This runs while m_pTuning still points at the previous tree, so the old callbacks come off
    // the tree they were registered on. Swapping the pointer first would send them to the new tree
    // and leave the old ones in place.
    Unbind();
    m_Prefix = prefix;
    m_pTuning = tuning;
    // With no tree the pond keeps no bindings, and its values stay whatever they last were.
    if (!m_pTuning)
        return;
    // Which groups are linked depends on the flags and resources as they are at Init. A later
    // change to m_bUseSimpleDiffuseWater, m_bUseRefraction or the froth objects takes effect only
    // at the next Init.
    LinkBump();
    m_bLinkFog = linkFog;
    if (linkFog)
        LinkFog();
    if (m_pFrothTexture && m_pFrothProjector)
        LinkFroth();
    if (m_bUseSimpleDiffuseWater)
        LinkDiffuse();
    else
    {
        // LinkRefraction also ensures the shade colour paths, so it has to come before
        // LinkRefractionShade. When refraction is off, those paths are bound without being
        // ensured, and a missing one starts at 0.
        if (m_bUseRefraction)
            LinkRefraction();
        LinkRefractionShade();
        LinkReflection();
        LinkProjectionScale();
    }
    if (m_bUseSpecularLight)
        LinkSpecular();
    LinkClipPlaneShift();
}

// Every kept handle is removed from the current tree. The list is cleared even when there is no
// tree, so a later Init starts empty.
void CWaterfallPond::Unbind()
{
    if (m_pTuning)
        for (const auto& handle : m_TuningBindings)
            m_pTuning->RemoveCallback(handle);
    m_TuningBindings.clear();
}

// Links three bump layers with two speed axes each, writing straight into m_BumpSpeed without a
// setter. For example, layer 1 axis 1 uses ".Bump.TexCoord.Displ_2Y".
void CWaterfallPond::LinkBump()
{
    static const char* const kSpeed[3][2] = {
        {"Displ_X", "Displ_Y"}, {"Displ_2X", "Displ_2Y"}, {"Displ_3X", "Displ_3Y"}};
    for (int layer = 0; layer < 3; ++layer)
        for (int axis = 0; axis < 2; ++axis)
        {
            const std::string path = Path(std::string(".Bump.TexCoord.") + kSpeed[layer][axis]);
            Ensure(path, 0.1f);
            Bind(*m_pTuning, m_TuningBindings, path,
                 [this, layer, axis](float v) { m_BumpSpeed[layer][axis] = v; });
        }
    Ensure(Path(".Bump.TexCoord.Tile"), 5.0f);
    Bind(*m_pTuning, m_TuningBindings, Path(".Bump.TexCoord.Tile"), [this](float v) { SetBumpTile(v); });
    for (int axis = 0; axis < 2; ++axis)
    {
        const std::string path = Path(axis == 0 ? ".Bump.TexCoord.Correction_X" : ".Bump.TexCoord.Correction_Y");
        Ensure(path, 0.5f);
        // Each axis callback copies the stored pair, replaces its own component and passes both
        // on. With (0.5, 0.5) stored, an edit of Correction_Y to 0.8 calls SetBumpCorrection(0.5,
        // 0.8).
        Bind(*m_pTuning, m_TuningBindings, path, [this, axis](float v) {
            float c[2] = {m_BumpCorrection[0], m_BumpCorrection[1]};
            c[axis] = v;
            SetBumpCorrection(c[0], c[1]);
        });
    }
    // Only the attenuation pair for the quality chosen at Init is linked. The other pair is
    // neither ensured nor bound.
    const std::string quality = m_LowQuality ? ".Bump.Attenuation_LowQuality." : ".Bump.Attenuation_HiQuality.";
    // Both ends are ensured before either is bound. The Min callback runs first with the stored
    // maximum, and the Max callback then brings in the tuned maximum.
    Ensure(Path(quality + "Min"), 0.0f);
    Ensure(Path(quality + "Max"), 100000.0f);
    Bind(*m_pTuning, m_TuningBindings, Path(quality + "Min"),
         [this](float v) { SetBumpAttenuation(v, m_BumpAttenuationMax); });
    Bind(*m_pTuning, m_TuningBindings, Path(quality + "Max"),
         [this](float v) { SetBumpAttenuation(m_BumpAttenuationMin, v); });
}

// The fog paths do not go through Path, so they are shared names rather than per-pond ones. They
// are linked only when Init gets linkFog.
void CWaterfallPond::LinkFog()
{
    Ensure("Fog.WaterDensity", 1e-05f);
    Bind(*m_pTuning, m_TuningBindings, "Fog.WaterDensity", [this](float v) { SetFogDensity(v); });
    static const char* const kColour[3] = {"Fog.ColorR", "Fog.ColorG", "Fog.ColorB"};
    static const float kDefault[3] = {1.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i)
    {
        Ensure(kColour[i], kDefault[i]);
        // Same copy-and-replace pattern as the bump correction, over three channels. An edit to
        // Fog.ColorG keeps the stored red and blue.
        Bind(*m_pTuning, m_TuningBindings, kColour[i], [this, i](float v) {
            float c[3] = {m_FogColor[0], m_FogColor[1], m_FogColor[2]};
            c[i] = v;
            SetFogColor(c[0], c[1], c[2]);
        });
    }
}

// Linked only when the pond has both a froth texture and a projector. Each edge callback passes
// the other stored edge unchanged.
void CWaterfallPond::LinkFroth()
{
    Ensure(Path(".Froth.Width"), 512.0f);
    Ensure(Path(".Froth.Height"), 512.0f);
    Bind(*m_pTuning, m_TuningBindings, Path(".Froth.Width"), [this](float v) { SetFrothSize(v, m_FrothHeight); });
    Bind(*m_pTuning, m_TuningBindings, Path(".Froth.Height"), [this](float v) { SetFrothSize(m_FrothWidth, v); });
}

void CWaterfallPond::LinkDiffuse()
{
    static const char* const kPieces[4] = {".Diffuse.Texture.Tiling_X", ".Diffuse.Texture.Tiling_Y",
                                           ".Diffuse.Texture.Speed_X", ".Diffuse.Texture.Speed_Y"};
    static const float kDefault[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i)
    {
        Ensure(Path(kPieces[i]), kDefault[i]);
        // Indices 0 and 1 go to m_DiffuseTiling and 2 and 3 to m_DiffuseSpeed, with i % 2 picking
        // the axis. For example, i = 3 writes m_DiffuseSpeed[1]. No setter runs.
        Bind(*m_pTuning, m_TuningBindings, Path(kPieces[i]), [this, i](float v) {
            float* target = i < 2 ? m_DiffuseTiling : m_DiffuseSpeed;
            target[i % 2] = v;
        });
    }
    Ensure(Path(".Diffuse.Alpha"), 0.7f);
    Bind(*m_pTuning, m_TuningBindings, Path(".Diffuse.Alpha"), [this](float v) { SetDiffuseAlpha(v); });
}

void CWaterfallPond::LinkRefraction()
{
    Ensure(Path(".Refraction.Intensity"), 0.2f);
    Bind(*m_pTuning, m_TuningBindings, Path(".Refraction.Intensity"), [this](float v) { SetRefractionIntensity(v); });
    Ensure(Path(".Refraction.DepthFactor"), 0.0002f);
    Bind(*m_pTuning, m_TuningBindings, Path(".Refraction.DepthFactor"), [this](float v) { SetDepthFactor(v); });
    static const char* const kFog[3] = {".Refraction.FogColor.R", ".Refraction.FogColor.G", ".Refraction.FogColor.B"};
    static const float kFogDefault[3] = {0.0f, 1.0f, 0.0f};
    for (int i = 0; i < 3; ++i)
    {
        Ensure(Path(kFog[i]), kFogDefault[i]);
        Bind(*m_pTuning, m_TuningBindings, Path(kFog[i]), [this, i](float v) {
            float c[3] = {m_RefractFogColor[0], m_RefractFogColor[1], m_RefractFogColor[2]};
            c[i] = v;
            SetRefractionFogColor(c[0], c[1], c[2]);
        });
    }
    // The alpha path is ensured but gets no callback here.
    Ensure(Path(".Refraction.FogColor.A"), 1.0f);
    // No default of its own: the registration makes a missing path with 0.
    Bind(*m_pTuning, m_TuningBindings, Path(".Refraction.Attenuation"),
         [this](float v) { SetRefractionAttenuation(v); });
    // The shade colour takes the refraction fog defaults (0, 1, 0). It is only ensured here, and
    // LinkRefractionShade binds it.
    static const char* const kShade[3] = {".Refraction.ShadeColor.R", ".Refraction.ShadeColor.G",
                                          ".Refraction.ShadeColor.B"};
    for (int i = 0; i < 3; ++i)
        Ensure(Path(kShade[i]), kFogDefault[i]);
}

void CWaterfallPond::LinkRefractionShade()
{
    static const char* const kShade[3] = {".Refraction.ShadeColor.R", ".Refraction.ShadeColor.G",
                                          ".Refraction.ShadeColor.B"};
    for (int i = 0; i < 3; ++i)
        Bind(*m_pTuning, m_TuningBindings, Path(kShade[i]), [this, i](float v) {
            float c[3] = {m_RefractShadeColor[0], m_RefractShadeColor[1], m_RefractShadeColor[2]};
            c[i] = v;
            SetRefractionShadeColor(c[0], c[1], c[2]);
        });
}

void CWaterfallPond::LinkReflection()
{
    Ensure(Path(".Reflection.Intensity"), 0.1f);
    Bind(*m_pTuning, m_TuningBindings, Path(".Reflection.Intensity"), [this](float v) { SetReflectionIntensity(v); });
    Ensure(Path(".Reflection.FresnelPow"), 3.0f);
    Bind(*m_pTuning, m_TuningBindings, Path(".Reflection.FresnelPow"), [this](float v) { SetFresnelPower(v); });
    static const char* const kColour[3] = {".Reflection.Color.R", ".Reflection.Color.G", ".Reflection.Color.B"};
    static const float kDefault[3] = {1.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i)
    {
        Ensure(Path(kColour[i]), kDefault[i]);
        Bind(*m_pTuning, m_TuningBindings, Path(kColour[i]), [this, i](float v) {
            float c[3] = {m_ReflectShadeColor[0], m_ReflectShadeColor[1], m_ReflectShadeColor[2]};
            c[i] = v;
            SetReflectionShadeColor(c[0], c[1], c[2]);
        });
    }
    // Like the refraction fog alpha, the reflection alpha is ensured but not bound.
    Ensure(Path(".Reflection.Color.A"), 1.0f);
    Ensure(Path(".Reflection.Contrast"), 1.0f);
    Bind(*m_pTuning, m_TuningBindings, Path(".Reflection.Contrast"), [this](float v) { SetReflectionContrast(v); });
    Ensure(Path(".Reflection.Brightness"), 1.0f);
    Bind(*m_pTuning, m_TuningBindings, Path(".Reflection.Brightness"),
         [this](float v) { SetReflectionBrightness(v); });
    Ensure(Path(".Reflection.PlanarVsCubemapFactor"), 2.0f);
    Bind(*m_pTuning, m_TuningBindings, Path(".Reflection.PlanarVsCubemapFactor"),
         [this](float v) { SetPlanarVsCubemapFactor(v); });
}

// Four components, each defaulting to 1, each passing the other three stored values along with its
// own.
void CWaterfallPond::LinkProjectionScale()
{
    static const char* const kPieces[4] = {".ProjectionScale.X", ".ProjectionScale.Y", ".ProjectionScale.Z",
                                           ".ProjectionScale.W"};
    for (int i = 0; i < 4; ++i)
    {
        Ensure(Path(kPieces[i]), 1.0f);
        Bind(*m_pTuning, m_TuningBindings, Path(kPieces[i]), [this, i](float v) {
            float s[4] = {m_ProjectionScale[0], m_ProjectionScale[1], m_ProjectionScale[2], m_ProjectionScale[3]};
            s[i] = v;
            SetProjectionScale(s[0], s[1], s[2], s[3]);
        });
    }
}

// Two components defaulting to 0, using the same copy-and-replace pattern through
// SetProjectionShift.
void CWaterfallPond::LinkProjectionShift()
{
    static const char* const kPieces[2] = {".ProjectionShift.X", ".ProjectionShift.Y"};
    for (int i = 0; i < 2; ++i)
    {
        Ensure(Path(kPieces[i]), 0.0f);
        Bind(*m_pTuning, m_TuningBindings, Path(kPieces[i]), [this, i](float v) {
            float s[2] = {m_ProjectionShift[0], m_ProjectionShift[1]};
            s[i] = v;
            SetProjectionShift(s[0], s[1]);
        });
    }
}

// All three are ensured first. Each callback then calls SetSpecular with its own new value and the
// two stored ones.
void CWaterfallPond::LinkSpecular()
{
    Ensure(Path(".Specular.Power"), 40.0f);
    Ensure(Path(".Specular.Level"), 2.0f);
    Ensure(Path(".Specular.Intensity"), 1.0f);
    Bind(*m_pTuning, m_TuningBindings, Path(".Specular.Power"),
         [this](float v) { SetSpecular(v, m_SpecularLevel, m_SpecularIntensity); });
    Bind(*m_pTuning, m_TuningBindings, Path(".Specular.Level"),
         [this](float v) { SetSpecular(m_SpecularPower, v, m_SpecularIntensity); });
    Bind(*m_pTuning, m_TuningBindings, Path(".Specular.Intensity"),
         [this](float v) { SetSpecular(m_SpecularPower, m_SpecularLevel, v); });
}

// Linked on every Init, whatever the pond's flags.
void CWaterfallPond::LinkClipPlaneShift()
{
    // No default of its own: the registration makes a missing path with 0.
    Bind(*m_pTuning, m_TuningBindings, Path(".ClipPlaneShift"), [this](float v) { SetClipPlaneShift(v); });
}
