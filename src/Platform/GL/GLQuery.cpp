// Occlusion and event queries.
#include "Platform/GL/GLQuery.h"

#include "Platform/GL/GLDevice.h"

#include <epoxy/gl.h>

#include <cstring>

namespace Platform::GL {

bool CGLQuery::Supported(D3DQUERYTYPE type)
{
    return type == D3DQUERYTYPE_OCCLUSION || type == D3DQUERYTYPE_EVENT;
}

CGLQuery::CGLQuery(CGLDevice* device, D3DQUERYTYPE type) : CGLObject(device, false), m_type(type)
{
    if (type == D3DQUERYTYPE_OCCLUSION)
        glCreateQueries(GL_SAMPLES_PASSED, 1, &m_query);
}

CGLQuery::~CGLQuery()
{
    FreeGL();
}

void CGLQuery::FreeGL()
{
    if (!m_device || !m_device->MakeCurrentToFree())
        return;
    if (m_state == State::Building)
        glEndQuery(GL_SAMPLES_PASSED);
    if (m_query)
        glDeleteQueries(1, &m_query);
    if (m_fence)
        glDeleteSync(static_cast<GLsync>(m_fence));
    m_query = 0;
    m_fence = nullptr;
}

HRESULT CGLQuery::Issue(DWORD issueFlags)
{
    if (!m_device)
        return D3DERR_INVALIDCALL;
    if (!m_device->MakeCurrent())
        return D3DERR_DEVICELOST;
    if (m_type == D3DQUERYTYPE_EVENT) {
        if (issueFlags != D3DISSUE_END)
            return D3DERR_INVALIDCALL;
        if (m_fence)
            glDeleteSync(static_cast<GLsync>(m_fence));
        m_fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        m_state = State::Issued;
        return D3D_OK;
    }
    if (issueFlags == D3DISSUE_BEGIN) {
        // Beginning again restarts the count.
        if (m_state == State::Building)
            glEndQuery(GL_SAMPLES_PASSED);
        glBeginQuery(GL_SAMPLES_PASSED, m_query);
        m_state = State::Building;
        return D3D_OK;
    }
    if (issueFlags == D3DISSUE_END) {
        // An end without a begin counts nothing.
        if (m_state != State::Building)
            glBeginQuery(GL_SAMPLES_PASSED, m_query);
        glEndQuery(GL_SAMPLES_PASSED);
        m_state = State::Issued;
        return D3D_OK;
    }
    return D3DERR_INVALIDCALL;
}

HRESULT CGLQuery::GetData(void* pData, DWORD size, DWORD getDataFlags)
{
    if (!m_device || m_state == State::Fresh || (pData && size < GetDataSize()))
        return D3DERR_INVALIDCALL;
    if (m_state == State::Building)
        return S_FALSE;
    if (!m_device->MakeCurrent())
        return D3DERR_DEVICELOST;
    DWORD answer = 0;
    if (m_type == D3DQUERYTYPE_EVENT) {
        const GLenum status = glClientWaitSync(static_cast<GLsync>(m_fence),
                                               (getDataFlags & D3DGETDATA_FLUSH) ? GL_SYNC_FLUSH_COMMANDS_BIT : 0, 0);
        if (status != GL_ALREADY_SIGNALED && status != GL_CONDITION_SATISFIED)
            return S_FALSE;
        answer = TRUE;
    } else {
        GLuint available = 0;
        glGetQueryObjectuiv(m_query, GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available) {
            if (getDataFlags & D3DGETDATA_FLUSH)
                glFlush();
            return S_FALSE;
        }
        GLuint samples = 0;
        glGetQueryObjectuiv(m_query, GL_QUERY_RESULT, &samples);
        answer = samples;
    }
    if (pData)
        std::memcpy(pData, &answer, sizeof answer);
    return D3D_OK;
}

} // namespace Platform::GL
