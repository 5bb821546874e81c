#include "dictation/KeySourceChain.h"

#include <QPointer>

#include <algorithm>

namespace quillvane {

KeySourceChain::KeySourceChain(std::vector<std::unique_ptr<PushToTalkKeySource>> sources,
                               std::unique_ptr<PushToTalkKeySource> alongside, QObject* parent)
    : PushToTalkKeySource(parent)
    , m_sources(std::move(sources))
    , m_alongside(std::move(alongside))
    , m_active(m_sources.size())
{
    if (m_alongside) {
        connect(m_alongside.get(), &PushToTalkKeySource::keyChanged, this, [this](bool isDown, qint64 timestamp) {
            if (state() != State::stopped)
                emit keyChanged(isDown, timestamp);
        });
        connect(m_alongside.get(), &PushToTalkKeySource::stateChanged, this, &KeySourceChain::followAlongside);
        connect(m_alongside.get(), &PushToTalkKeySource::accessChanged, this, &PushToTalkKeySource::accessChanged);
    }
    for (std::size_t index = 0; index < m_sources.size(); ++index) {
        PushToTalkKeySource* source = m_sources[index].get();
        connect(source, &PushToTalkKeySource::keyChanged, this, [this, index](bool isDown, qint64 timestamp) {
            if (index == m_active)
                emit keyChanged(isDown, timestamp);
        });
        connect(source, &PushToTalkKeySource::otherKeyPressed, this, [this, index] {
            if (index == m_active)
                emit otherKeyPressed();
        });
        connect(source, &PushToTalkKeySource::stateChanged, this, [this, index] {
            if (index != m_active)
                return;
            ++m_reports;
            followActive();
        });
        connect(source, &PushToTalkKeySource::accessChanged, this, &PushToTalkKeySource::accessChanged);
        connect(source, &PushToTalkKeySource::keyRecorded, this, &PushToTalkKeySource::keyRecorded);
    }
}

bool KeySourceChain::hasAccess() const
{
    return (m_alongside && m_alongside->hasAccess())
           || std::any_of(m_sources.begin(), m_sources.end(), [](const auto& source) { return source->hasAccess(); });
}

QCoro::Task<bool> KeySourceChain::requestAccess()
{
    QPointer<KeySourceChain> self(this);
    QStringList refusals;
    for (std::size_t index = 0; index < m_sources.size(); ++index) {
        QCoro::Task<bool> asking = m_sources[index]->requestAccess();
        const bool granted = co_await asking;
        if (!self)
            co_return false;
        if (granted)
            co_return true;
        if (!m_sources[index]->reason().isEmpty())
            refusals << m_sources[index]->reason();
    }
    if (m_alongside) {
        QCoro::Task<bool> asking = m_alongside->requestAccess();
        const bool granted = co_await asking;
        if (!self)
            co_return false;
        if (granted)
            co_return true;
        refusals << m_alongside->reason();
    }
    if (m_active == m_sources.size())
        setState(State::unavailable, refusals.join(QLatin1Char(' ')));
    co_return false;
}

void KeySourceChain::start()
{
    if (m_active < m_sources.size())
        return;
    m_reasons.clear();
    setState(State::starting);
    if (m_alongside)
        m_alongside->start();
    tryFrom(0);
}

void KeySourceChain::stop()
{
    const std::size_t active = std::exchange(m_active, m_sources.size());
    if (active < m_sources.size())
        m_sources[active]->stop();
    if (m_alongside)
        m_alongside->stop();
    setState(State::stopped);
}

void KeySourceChain::setKey(const QByteArray& keyName)
{
    for (const auto& source : m_sources)
        source->setKey(keyName);
}

bool KeySourceChain::startRecordingKey()
{
    if (m_active < m_sources.size() && m_sources[m_active]->startRecordingKey())
        return true;
    return std::any_of(m_sources.begin(), m_sources.end(), [](const auto& source) { return source->startRecordingKey(); });
}

void KeySourceChain::stopRecordingKey()
{
    for (const auto& source : m_sources)
        source->stopRecordingKey();
}

void KeySourceChain::tryFrom(std::size_t index)
{
    m_active = index;
    if (index == m_sources.size()) {
        noneListens(State::unavailable, m_reasons.join(QLatin1Char(' ')));
        return;
    }
    // A source may report its state from inside start, or only later.
    const quint64 reportsBefore = m_reports;
    m_sources[index]->start();
    if (m_reports == reportsBefore && m_active == index)
        followActive();
}

void KeySourceChain::followActive()
{
    PushToTalkKeySource& source = *m_sources[m_active];
    switch (source.state()) {
    case State::stopped:
    case State::starting:
        return;
    case State::listening:
        // Listening with a reason: the key works otherwise than held, such as a toggle.
        setState(State::listening, source.reason());
        return;
    case State::unavailable:
        m_reasons << source.reason();
        source.stop();
        tryFrom(m_active + 1);
        return;
    case State::lost:
        // A source that worked and went away is not silently replaced by another:
        // the user hears why, and the next start tries them all again.
        m_active = m_sources.size();
        noneListens(State::lost, source.reason());
        return;
    }
}

bool KeySourceChain::alongsideListens() const
{
    return m_alongside && m_alongside->state() == State::listening;
}

// The key still works through the desktop's bindings; why the others do not is asked
// again at the next start.
void KeySourceChain::noneListens(State state, const QString& reason)
{
    if (alongsideListens()) {
        setState(State::listening);
        return;
    }
    const bool hasOwnReason = m_alongside && !m_alongside->reason().isEmpty() && state == State::unavailable;
    setState(state, hasOwnReason ? reason + QLatin1Char(' ') + m_alongside->reason() : reason);
}

void KeySourceChain::followAlongside()
{
    // Only a chain whose own ways have all answered follows it: one still starting or
    // listening decides, and a stopped chain listens to nothing.
    if (m_active < m_sources.size() || state() == State::stopped || state() == State::starting)
        return;
    if (alongsideListens())
        setState(State::listening);
}

} // namespace quillvane
