#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>

class DatabaseHelper;

// Tags are free texts on a task. Beside them the user keeps a tag library (option "tagLibrary",
// an ordered list offered for reuse) and tag colours (option "tagColors", tag → ARGB). The two
// are independent of each other and of the tasks: removing a tag from the library keeps its
// colour and the tasks that carry it.

// The ten colours of the tags, ARGB: the fallback of tagColorOf and the colour picker's choice.
inline constexpr std::array<std::uint32_t, 10> kTagPalette{0xFF007AFF, 0xFF34C759, 0xFFFF9500, 0xFFFF3B30,
                                                           0xFFAF52DE, 0xFFFF2D55, 0xFF30B0C7, 0xFF5856D6,
                                                           0xFFFFCC00, 0xFF8E8E93};

// The tag's stored colour, else the palette entry of its hash (h = h × 31 + unit over the UTF-16
// code units, modulo 2^32, masked with 0x7fffffff; entry h mod 10).
std::uint32_t tagColorOf(const QString& tag);
std::uint32_t tagPaletteColorOf(const QString& tag);
// The store registered as "db", or nullptr.
DatabaseHelper* _tagDb();
// The library tags the task does not carry yet, in library order: what the picker offers.
QStringList tagPickerOffer(const QStringList& library, const QStringList& taskTags);
// The picker's typed tag, trimmed; empty when nothing but blanks was typed.
QString tagPickerSubmit(const QString& input);

// The tag manager's state: the working list (what is shown, in order) and the saved list (what
// was last read from or written to the library), both read from the store when it is made.
// Every add, remove and move is written at once; a colour pick is stored at once. `onChanged`
// runs after every saved change of the library and after every colour pick; without a store,
// changes stay on screen, are not stored and run no `onChanged` (a colour pick still runs it).
class TagManagerState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList tags READ tags NOTIFY tagsChanged)
    // Raised after every colour pick, so that the dots redraw.
    Q_PROPERTY(int colorVersion READ colorVersion NOTIFY colorVersionChanged)
    // Saves and colour picks started and not yet finished.
    Q_PROPERTY(int pendingSaves READ pendingSaves NOTIFY settled)

public:
    explicit TagManagerState(std::function<void()> onChanged = {}, QObject* parent = nullptr);

    QStringList tags() const { return m_working; }
    QStringList savedTags() const { return m_saved; }
    int colorVersion() const { return m_colorVersion; }

    // Adds the trimmed input; answers what the input field should hold afterwards (unchanged
    // for a blank input, empty otherwise). A tag already listed is not added again.
    Q_INVOKABLE QString add(const QString& input);
    // Takes the tag out at once, without asking.
    Q_INVOKABLE void remove(const QString& tag);
    // Moves the tag at `from` to `to`.
    Q_INVOKABLE void move(int from, int to);
    // Stores the colour for the tag (when there is a store) and runs `onChanged`.
    Q_INVOKABLE void pickColor(const QString& tag, quint32 argb);

    // Writes the working list when it differs from the saved one and there is a store.
    QCoro::Task<void> _save();
    QCoro::Task<void> _storeColor(QString tag, std::uint32_t argb);
    int pendingSaves() const { return m_pending; }

signals:
    void tagsChanged();
    void colorVersionChanged();
    // After every save or colour pick that finished (tests and screens wait on it).
    void settled();
    // Whenever `onChanged` runs while the state still exists.
    void changeReported();

private:
    void startSave();

    std::function<void()> m_onChanged;
    QStringList m_working;
    QStringList m_saved;
    int m_colorVersion = 0;
    int m_pending = 0;
};
