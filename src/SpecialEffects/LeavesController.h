// LeavesController: owns every Leaves object of one scene, keeps the fog and
// the vertex shaders the leaves share, chooses each object's shader by the
// fog mode and draws all leaves back to front once per frame.
//
// Shader files by fog mode (1 exponential, 2 squared exponential, anything
// else linear): "Leaves" + ("NoLighting" when the object's lighting is off)
// + "FogExp.vsh" / "FogExp2.vsh" / "FogLinear.vsh", and for projection
// shadows "LeavesProjShadowsFogExp.vsh" / "...FogExp2.vsh" /
// "...FogLinear.vsh". Each pair (shader, declaration) is created on the
// first SetFog that needs it and kept for the controller's life; a failed
// creation is tried again at the next SetFog.
//
// Objects handed to AddLeaves leave the scene's name registry and render
// queue: only the leaves draw them, and the controller deletes them with
// itself. Delete the controller before the scene.
//
// The list-driven form reads groups of object-name patterns from a list
// file and binds each object's wave values to tuned paths; the destructor
// removes exactly those bindings, leaving other owners' bindings of the
// same paths.
//
// Thread: main rendering thread only.
#pragma once

#include "Graphics/DXUtil.h"
#include "Platform/D3D9/D3D9.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class GeomObject;
class Leaves;
class Scene;
class TuningControl;

class LeavesController
{
public:
    // Empty lists, no tuning tree, lighting on, effect mode off, no shaders.
    explicit LeavesController(Scene* scene);
    // The list-driven set-up: LoadList(listFile), then LinkParameters for
    // every object of every group when tuning is not null.
    LeavesController(Scene* scene, TuningControl* tuning, const std::string& prefix, const std::string& listFile);
    ~LeavesController();
    LeavesController(const LeavesController&) = delete;
    LeavesController& operator=(const LeavesController&) = delete;

    // Makes a Leaves for the scene's geometry object of that name (logged and
    // null when there is none or it has no meshes), takes the object out of
    // the scene and gives the leaves the current linear-fog shaders.
    Leaves* AddLeaves(const std::string& objectName);
    // The first leaves whose object name equals name exactly, or null.
    Leaves* FindLeaves(const std::string& name) const;
    int GetLeavesCount() const { return int(m_Leaves.size()); }
    Leaves* GetLeaves(int index) const;

    // Keeps the fog and gives every leaves object the shaders of its mode
    // (or, in effect mode, the object's own fog override).
    void SetFog(const DXUtil::FogRecord& fog);
    const DXUtil::FogRecord& GetFog() const { return m_Fog; }
    // The shader files of a fog mode (and lighting choice).
    static std::string ShaderFile(DWORD fogMode, bool lighting);
    static std::string ProjectionShaderFile(DWORD fogMode);

    // Frame steps. Render = UpdateCameraDistances, SortLeaves (farthest
    // first), then Leaves::Render on each, without touching blend states.
    void UpdateCameraDistances();
    void SortLeaves();
    void Render();
    // The whole frame step: push states, SRCALPHA / INVSRCALPHA blending and
    // alpha test on, Render, pop states.
    void RenderFrame();

    // Stored on the controller (for leaves added later) and set on every
    // leaves object; lighting also refreshes each object.
    void SetWaveFrequency(float frequency);
    void SetLighting(bool on);
    void SetEffectMode(bool on);

    // Reads the template's tuned wave values (root such as "Leaves.Fir":
    // the vectors ".WaveDistortX" ... ".LightingScaleBias" with ".X" to
    // ".W", and ".WaveFrequency", ".Wind.ChangeFrequency", ".Wind.MaxScale",
    // ".Wind.MinScale"), creating a missing path with 0 and marking each in
    // use, and writes them into the leaves object. Null leaves: nothing.
    static void ApplyTemplate(TuningControl& tuning, Leaves* leaves, const std::string& root);

    // List-driven set-up (see the class comment).
    void LoadList(const std::string& fileName);
    void LinkParameters(const std::string& group, const std::string& objectName);
    void LinkAllParameters();
    // The groups from the list: (name, objects) in file order.
    const std::vector<std::pair<std::string, std::vector<GeomObject*>>>& GetGroups() const { return m_Groups; }

private:
    struct ShaderPair
    {
        IDirect3DVertexDeclaration9* declaration = nullptr;
        IDirect3DVertexShader9* shader = nullptr;
    };
    // The pair of that file, created when missing; null members on failure.
    ShaderPair GetShaderPair(const std::string& fileName, bool projection);
    ShaderPair FindShaderPair(const std::string& fileName) const;

    TuningControl* m_pTuning = nullptr;
    std::string m_Prefix;
    Scene* m_pScene;
    DXUtil::FogRecord m_Fog;
    std::vector<Leaves*> m_Leaves;
    std::map<std::string, ShaderPair> m_Shaders;  // by file name
    std::vector<std::pair<std::string, std::vector<GeomObject*>>> m_Groups;
    std::vector<GeomObject*> m_TakenObjects;      // out of the scene, deleted with the controller
    std::vector<std::shared_ptr<const void>> m_Bindings;  // this controller's tuned-value callbacks
    bool m_bLighting = true;
    bool m_bEffectMode = false;
};
