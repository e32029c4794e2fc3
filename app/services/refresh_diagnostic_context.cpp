#include "services/refresh_diagnostic_context.h"

namespace {

// All diagnostic work runs on the UI thread; a worker thread that logs sees no refresh.
thread_local RefreshContextPtr t_current;

}  // namespace

RefreshContextPtr RefreshContextStack::current()
{
    return t_current;
}

RefreshContextScope::RefreshContextScope(RefreshContextPtr context) : m_previous(std::move(t_current))
{
    t_current = std::move(context);
}

RefreshContextScope::~RefreshContextScope()
{
    t_current = std::move(m_previous);
}

namespace refresh_context_detail {

Trampoline resumeWithin(RefreshContextPtr context, std::coroutine_handle<> target)
{
    RefreshContextScope scope(std::move(context));
    target.resume();
    co_return;
}

}  // namespace refresh_context_detail
