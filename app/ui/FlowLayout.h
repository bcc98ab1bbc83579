#pragma once

#include <QLayout>
#include <QList>

// Lays its items out in rows, left to right, starting a new row when the next item does not fit: for
// chips whose number and widths come from the appliance.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 6);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Places the items in rect (or only measures, when dryRun) and returns the height used.
    int place(const QRect &rect, bool dryRun) const;

    QList<QLayoutItem *> m_items;
    int m_gap;
};
