-- The shader pass of the environment-mapped, bump-mapped materials (window
-- glass, gold, silver, paint): the diffuse map lit per vertex by up to four
-- lights and the ambient colour, plus the environment cube reflected about
-- the bumped normal, scaled by the environment-alpha mask and the tuned
-- "EnvironmentFactor"; with specular, also the specular cube scaled by
-- "SpecularFactor". A bump map that reads a texture-coordinate set of its
-- own (the sea's ripples, unlike the glass's waviness, which shares the
-- diffuse set) drifts: two layers of it slide apart with the material's
-- "Time", so the water moves. Needs TexCoords.lua.

local kVertexShader = [[
struct VS_INPUT
{
    float3 position : POSITION;
    float3 normal : NORMAL;
$INPUTS
    float4 tangent : TANGENT;
    float4 binormal : BINORMAL;
};

struct VS_OUTPUT
{
    float4 position : POSITION;
    float4 lit : COLOR0;
    float4 uv : TEXCOORD0;        // xy diffuse, zw bump
    float2 uvMask : TEXCOORD1;    // environment alpha
    float3 tangent : TEXCOORD2;   // the tangent frame in world space
    float3 binormal : TEXCOORD3;
    float3 normal : TEXCOORD4;
    float3 eye : TEXCOORD5;       // from the eye to the point, world space
$DRIFTOUT};

VS_OUTPUT main(VS_INPUT input)
{
    VS_OUTPUT output;
    float3 world = mul(float4(input.position, 1), WorldMatrix).xyz;
    output.position = mul(float4(input.position, 1), WorldViewProjectionMatrix);
    output.uv = float4(input.$DIFFUSE, input.$BUMP);
    output.uvMask = input.$MASK;
$DRIFT
    output.tangent = mul(input.tangent.xyz, (float3x3)WorldMatrix);
    output.binormal = mul(input.binormal.xyz, (float3x3)WorldMatrix);
    float3 normal = normalize(mul(input.normal, (float3x3)WorldMatrix));
    output.normal = normal;
    output.eye = world - EyePosition.xyz;

    // Unused light slots have range 0 and reach nothing.
    float3 lit = AmbientColor.rgb * MaterialDiffuse.rgb;
    for (int i = 0; i < 4; ++i) {
        float3 toLight = LightPosition[i].xyz - world;
        float distance = max(length(toLight), 0.0001);
        float range = LightRange[i].x;
        float reach = saturate(1 - distance / max(range, 0.0001)) * step(0.0001, range);
        lit += LightMaterialDiffuse[i].rgb * saturate(dot(normal, toLight / distance)) * reach;
    }
    output.lit = float4(saturate(lit), MaterialDiffuse.a);
    return output;
}
]]

local kPixelShader = [[
float4 main(float4 lit : COLOR0, float4 uv : TEXCOORD0, float2 uvMask : TEXCOORD1, float3 tangent : TEXCOORD2,
            float3 binormal : TEXCOORD3, float3 normal : TEXCOORD4, float3 eye : TEXCOORD5$DRIFTIN) : COLOR0
{
    float3 bump = $BUMPREAD;
    float3 bent = normalize(bump.x * tangent + bump.y * binormal + bump.z * normal);
    // The cube maps are stored with y up; the scene has z up.
    float3 reflected = reflect(normalize(eye), bent).xzy;
    float mask = dot(tex2D(EnvironmentAlpha, uvMask).rgb, float3(0.299, 0.587, 0.114));
    float4 diffuse = tex2D(Diffuse, uv.xy);
    float3 colour = diffuse.rgb * lit.rgb + texCUBE(Environment, reflected).rgb * mask * EnvironmentFactor.rgb;
$SPECULAR
    return float4(colour, diffuse.a * lit.a);
}
]]

-- The drifting layers: the first slides along the wind, the second, at a
-- larger scale, across it. The phases wrap, since the bump map tiles, so
-- they keep their precision however long the program runs.
local kDriftOut = [[
    float2 uvDrift : TEXCOORD6;
]]
local kDrift = [[
    float2 phase = frac(Time.x * float2(0.021, 0.013));
    output.uv.zw = input.$BUMP + phase;
    output.uvDrift = input.$BUMP * 0.61 + float2(0.37, 0.71) - frac(Time.x * float2(-0.011, 0.017));
]]
local kDriftIn = ', float2 uvDrift : TEXCOORD6'
local kDriftRead = '(tex2D(Bump, uv.zw).xyz + tex2D(Bump, uvDrift).xyz) - 1'
local kStillRead = 'tex2D(Bump, uv.zw).xyz * 2 - 1'

local kSpecular = [[
    colour += texCUBE(Specular, reflected).rgb * mask * SpecularFactor.rgb;
]]
-- On drifting ripples the mirrored rays change from pixel to pixel, which
-- would pick the cube's smallest levels and blur every light away; the
-- glitter reads the sharper levels instead.
local kGlitter = [[
    colour += texCUBEbias(Specular, float4(reflected, -3)).rgb * mask * SpecularFactor.rgb;
]]

-- A stage binding one map, with the map's address modes.
local function PrintStage(map)
  print('<Stage>\n')
  print('<SamplerState State="AddressU" Value="Variable:', map, 'AddressU"/>\n')
  print('<SamplerState State="AddressV" Value="Variable:', map, 'AddressV"/>\n')
  print('<Texture Value="Variable:', map, '"/>\n')
  print('</Stage>\n')
end

local function PrintConstant(kind, type, name, size)
  print('<', kind, 'ShaderConstant Type="', type, '" Value="Variable:', name, '"')
  if size then
    print(' ArraySize="', size, '"')
  end
  print('/>\n')
end

-- The whole Pass element.
function PrintEnvironmentBumpPass(specular)
  local maps = {'Diffuse', 'Bump', 'Environment', 'EnvironmentAlpha'}
  if specular then
    maps[#maps + 1] = 'Specular'
  end
  local sets = TexCoordSetCount('Diffuse', 'Bump', 'EnvironmentAlpha')
  local drifting = TexCoordIndex('Bump') ~= TexCoordIndex('Diffuse')
  print('<Pass>\n')
  for _, map in ipairs(maps) do
    PrintStage(map)
  end
  PrintConstant('Vertex', 'Matrix', 'WorldViewProjectionMatrix')
  PrintConstant('Vertex', 'Matrix', 'WorldMatrix')
  PrintConstant('Vertex', 'Float4', 'EyePosition')
  PrintConstant('Vertex', 'Float4', 'AmbientColor')
  PrintConstant('Vertex', 'Float4', 'MaterialDiffuse')
  PrintConstant('Vertex', 'Float4Array', 'LightPosition', 4)
  PrintConstant('Vertex', 'Float4Array', 'LightMaterialDiffuse', 4)
  PrintConstant('Vertex', 'Float4Array', 'LightRange', 4)
  if drifting then
    PrintConstant('Vertex', 'Float4', 'Time')
  end
  print('<VertexShader>\n')
  PrintDeclaration(sets, true)
  local inputs = {}
  for set = 0, sets - 1 do
    inputs[#inputs + 1] = '    float2 uv' .. set .. ' : TEXCOORD' .. set .. ';'
  end
  local fields = {
    INPUTS = table.concat(inputs, '\n'),
    DIFFUSE = TexCoordField('Diffuse'),
    BUMP = TexCoordField('Bump'),
    MASK = TexCoordField('EnvironmentAlpha'),
    DRIFTOUT = drifting and kDriftOut or '',
  }
  fields.DRIFT = drifting and kDrift:gsub('%$BUMP', fields.BUMP) or ''
  local vertex = kVertexShader:gsub('%$(%u+)', fields)
  print('<Code Type="hlsl" Profile="vs_2_0"><![CDATA[', vertex, ']]></Code>\n')
  print('</VertexShader>\n')
  PrintConstant('Pixel', 'Float4', 'EnvironmentFactor')
  if specular then
    PrintConstant('Pixel', 'Float4', 'SpecularFactor')
  end
  local pixel = kPixelShader:gsub('%$(%u+)', {
    SPECULAR = specular and (drifting and kGlitter or kSpecular) or '',
    DRIFTIN = drifting and kDriftIn or '',
    BUMPREAD = drifting and kDriftRead or kStillRead,
  })
  print('<PixelShader>\n<Code Type="hlsl" Profile="ps_2_0"><![CDATA[', pixel, ']]></Code>\n</PixelShader>\n')
  print('</Pass>\n')
end
