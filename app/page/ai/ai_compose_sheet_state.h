#pragma once

#include "design/unsaved_input.h"
#include "mod/ai/ai_task_draft.h"
#include "utils/file_not_taken.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

class ModalRequest;

// The state of the AI compose sheet (AiComposeSheet.qml): the text, the chosen pictures, the
// busy flag and the error note. The sheet turns them into an AiTaskDraft and hands it back
// through its own request; it applies nothing itself.
//
// The pictures are the caller's files: every path the caller passed stays (even more than three,
// though only the first three are sent); the picker adds up to three. A request still running
// when the sheet closes finishes unseen: its result is dropped.
//
// Text typed into the sheet (beyond what it opened with) and pictures picked in it are unsaved
// input while the sheet is shown: a press outside the sheet (the rail under its backdrop) leaves
// it open, and the tab switches and the window's close ask before it goes.
class AiComposeSheetState : public QObject, public UnsavedInput::Holder {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by showAiComposeSheet")
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QStringList images READ images NOTIFY changed)
    Q_PROPERTY(QString introText READ introText NOTIFY changed)
    Q_PROPERTY(QString addRowText READ addRowText NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(QString startLabel READ startLabel NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // The student typed or picked something the sheet did not open with.
    Q_PROPERTY(bool unsaved READ hasUnsavedInput NOTIFY unsavedChanged)
    Q_PROPERTY(QString placeholder READ placeholder CONSTANT)
    // The thumbnails' side.
    Q_PROPERTY(int thumbnailSide READ thumbnailSide CONSTANT)

public:
    static constexpr int kPickLimit = AiTaskDraft::kImageCount;
    static constexpr int kThumbnailSide = 92;

    AiComposeSheetState(QString text, QStringList imagePaths, QObject* parent = nullptr);
    ~AiComposeSheetState() override;

    // Opens the sheet over the root navigator; completes with the draft, or none when the sheet
    // was closed without one (close button, backdrop, the pages under it going). `context` is the
    // opener: without it nothing opens.
    static QCoro::Task<std::optional<AiTaskDraft>> show(QPointer<QObject> context, QString text,
                                                         QStringList imagePaths);

    bool loaded() const { return m_loaded; }
    bool ready() const;
    QString hint() const;
    bool busy() const { return m_busy; }
    QStringList images() const { return m_images; }
    QString introText() const;
    QString addRowText() const;
    QString countText() const;
    QString startLabel() const;
    QString errorText() const { return m_error.value_or(QString()); }
    bool hasError() const { return m_error.has_value(); }
    QString text() const { return m_text; }
    // Every change of the text takes a shown error note away.
    void setText(const QString& text);
    static QString placeholder();
    static int thumbnailSide() { return kThumbnailSide; }
    bool isShown() const { return m_shown; }

    // Starts loading the AI settings (once per sheet).
    void start();
    // The sheet has closed: later results are dropped.
    void stop();

    bool hasUnsavedInput() const override;
    // Closes the sheet without a draft.
    void discardUnsaved() override;
    // The draft made, taken once.
    std::optional<AiTaskDraft> takeDraft() { return std::exchange(m_draft, std::nullopt); }

    Q_INVOKABLE void removeImage(int index);
    Q_INVOKABLE void pickImages();
    Q_INVOKABLE void run();
    // "去配置": the AI settings page over the navigator; the sheet steps aside while it is shown
    // and comes back rebuilt when it closes.
    Q_INVOKABLE void openSettings();

    // Adds picked paths in order: only pictures, none twice, until three are chosen. Returns the
    // picked files left out (no picture, or beyond three), each with why.
    QList<FileNotTaken> addPicked(const QStringList& paths);

    static QCoro::Task<void> _pickImages(QPointer<AiComposeSheetState> self);
    static QCoro::Task<void> _run(QPointer<AiComposeSheetState> self);

signals:
    void changed();
    void textChanged();
    // The draft is made: the sheet closes, handing it back.
    void finished();
    // The settings page is shown over the navigator / closed again.
    void stepAside();
    void comeBack();
    void unsavedChanged();

private:
    static QCoro::Task<void> loading(QPointer<AiComposeSheetState> self);
    void rebuild() { emit changed(); }

    QString m_text;
    QStringList m_images;
    // What the sheet opened with.
    QString m_openedText;
    QStringList m_openedImages;
    bool m_loaded = false;
    bool m_busy = false;
    bool m_shown = true;
    bool m_started = false;
    std::optional<QString> m_error;
    std::optional<AiTaskDraft> m_draft;
};
