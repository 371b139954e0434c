// Light families: every lamp of one kind follows one group of tuned values.
#include "ProductScene.h"

#include "Platform/RegularExpression.h"
#include "Scene/Light.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

#include <string>
#include <vector>

void CProductScene::InitLights()
{
    Scene* scene = m_Host.m_pMainScene;
    TuningControl* tuning = m_Host.m_pTuning;
    if (!scene || !tuning)
        return;
    // A name like "Lamp_03" yields the family "Lamp" and the prefix "Light.Lamp.". Names that do
    // not match share the plain "Light." prefix.
    const CRegularExpression family("(\\w+)_\\d+");
    for (Light* light : scene->GetLights()) {
        if (!light)
            continue;
        const std::string name = light->GetName();
        std::string prefix = "Light.";
        std::vector<std::string> match;
        if (family.Matches(name, &match))
            prefix += match[1] + ".";
        else
            LogPrintf(&g_Log, "Failed to match light source name: %s\n", name.c_str());

        // The return value is ignored; the call only gives Range a default of 10000 before the
        // callback is registered, and the attenuation values get no default here.
        tuning->GetValueOrDefault(prefix + "Range", 10000.0f);
        tuning->RegisterCallback4(prefix + "Range", prefix + "AttenConst", prefix + "AttenLinear",
                                  prefix + "AttenQuad",
                                  [light](float range, float constant, float linear, float quadratic) {
                                      // Each light registers its own callback on its family's
                                      // paths, so one edit changes every lamp of that kind.
                                      light->SetAttenuation(constant, linear, quadratic);
                                      light->SetRange(range);
                                  });

        const D3DCOLORVALUE diffuse = light->GetLight().Diffuse;
        // The colour defaults are taken from this light's own diffuse colour as loaded.
        tuning->GetValueOrDefault(prefix + "Color.R", diffuse.r);
        tuning->GetValueOrDefault(prefix + "Color.G", diffuse.g);
        tuning->GetValueOrDefault(prefix + "Color.B", diffuse.b);
        tuning->RegisterCallback3(prefix + "Color.R", prefix + "Color.G", prefix + "Color.B",
                                  [light](float r, float g, float b) {
                                      light->SetDiffuse(r, g, b);
                                      // The specular colour follows the diffuse colour.
                                      light->SetSpecular(r, g, b);
                                  });
    }
}
