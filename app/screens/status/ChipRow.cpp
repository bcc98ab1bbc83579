/*
 * Keeps a pool of chip labels in a wrapping layout with 8 px spacing; setTexts fills the first
 * ones, hides the rest and does nothing when the list is unchanged.
 */
#include "ChipRow.h"

#include "StatusLook.h"
#include "ui/FlowLayout.h"

#include <QLabel>

ChipRow::ChipRow(QWidget *parent)
    : QWidget(parent)
{
    new FlowLayout(this, 8);
}

void ChipRow::setTexts(const QStringList &texts)
{
    if (texts == m_texts)
        return;
    m_texts = texts;
    while (m_chips.size() < texts.size()) {
        QLabel *chip = statuslook::chip(this);
        layout()->addWidget(chip);
        m_chips.append(chip);
    }
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        if (i < texts.size())
            statuslook::setChipText(m_chips[i], texts[i]);
        m_chips[i]->setVisible(i < texts.size());
    }
    updateGeometry();
}
