#pragma once

#include "services/assistant/SheetResult.h"

#include <QWidget>

#include <QCoroTask>

#include <optional>

class QCalendarWidget;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTimeEdit;

// The form that adds an event, a task or a reminder, shown in a bottom sheet: one input per hint, a
// date button, and as asked a time button and the priority and repeat drop-downs, then "Add". The date
// and time are picked on pages of the sheet itself (never a window of their own, so the lock's cover
// hides them with the screen). "Now" is the program clock's.
class CreateSheet : public QWidget {
    Q_OBJECT
public:
    explicit CreateSheet(const SheetRequest &request, QWidget *parent = nullptr);

    // Opens the sheet over screen and answers what the user entered when they pressed "Add" (or Enter
    // in an input), none when they closed it otherwise. When screen goes away while the sheet is open it
    // never resumes.
    static QCoro::Task<std::optional<SheetResult>> ask(QWidget *screen, SheetRequest request);

    // What the form holds now.
    SheetResult result() const;

signals:
    // "Add" with something in the first input.
    void added();

protected:
    // Escape on a picker closes the picker alone.
    void keyPressEvent(QKeyEvent *event) override;

private:
    enum class Page { Form, Date, Time };

    QWidget *buildForm(const SheetRequest &request);
    QWidget *buildDatePicker();
    QWidget *buildTimePicker();
    void add();
    void openDatePicker();
    void openTimePicker();
    void closePicker(bool keep);
    void showPage(Page page, QWidget *focus);
    void updateLabels();

    Page m_page = Page::Form;
    QList<QLineEdit *> m_inputs;
    QPushButton *m_dateButton = nullptr;
    QPushButton *m_timeButton = nullptr;
    QComboBox *m_priority = nullptr;
    QComboBox *m_repeat = nullptr;
    QWidget *m_form = nullptr;
    QWidget *m_datePage = nullptr;
    QWidget *m_timePage = nullptr;
    QCalendarWidget *m_calendar = nullptr;
    QTimeEdit *m_timeEdit = nullptr;
    std::optional<QDate> m_date;
    std::optional<QTime> m_time;
};
