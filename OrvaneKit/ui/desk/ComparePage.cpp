/*
 * Lets the user pick a take group, build a phrase by typing it or by clicking two words of the
 * group's canonical line, and play that phrase from each take of the group. The phrase and the
 * pending first word live in the shared DeskState, so reload first copies that state into the
 * field and then calls refresh. refresh rebuilds the group menu and the word grid and ends in
 * refreshTakes, which rebuilds every take row and its number shortcut. Each phrase change throws
 * away the take rows and rebuilds them rather than updating them.
 */
#include "ui/desk/ComparePage.h"

#include "ui/Controls.h"
#include "ui/Labels.h"
#include "ui/QtTheme.h"
#include "words/ProductionMedia.h"
#include "platform/core/Words.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace orvane::ui {

namespace compare {

void clickWord(DeskState& state, const std::vector<std::string>& words, int index) {
    // An index outside the words leaves the state as it was.
    if (index < 0 || index >= static_cast<int>(words.size())) return;
    // A first word left from another line cannot close a phrase of this one: start again here.
    if (!state.firstWord || *state.firstWord >= static_cast<int>(words.size())) {
        state.phrase = words[static_cast<std::size_t>(index)];
        state.firstWord = index;
        return;
    }
    // With words "we go now", a first click on 2 and a second on 0 give "we go now"; the same word
    // clicked twice gives that word alone. Clearing firstWord makes the next click start a new
    // phrase.
    const int lo = std::min(*state.firstWord, index), hi = std::max(*state.firstWord, index);
    std::string phrase;
    for (int i = lo; i <= hi; ++i) {
        if (!phrase.empty()) phrase += ' ';
        phrase += words[static_cast<std::size_t>(i)];
    }
    state.phrase = std::move(phrase);
    state.firstWord.reset();
}

QString range(std::pair<double, double> seconds) {
    // Formatted by hand, not through the C library, so the user's locale never changes the point.
    return QString::number(seconds.first, 'f', 2) + QStringLiteral("s \u2013 ") + QString::number(seconds.second, 'f', 2) +
           QStringLiteral("s");
}

}  // namespace compare

namespace {

// The chosen group of the open shoot; none while nothing (or a group of another shoot) is chosen.
std::optional<TakeGroup> chosenGroup(const app::OrvaneViewModel& model) {
    const auto& id = model.selectedTakeGroupID();
    if (!id) return std::nullopt;
    // The group is matched by id and returned as a copy, so the caller holds nothing that points
    // into the session.
    for (const TakeGroup& group : model.session().takeGroups)
        if (group.id == *id) return group;
    return std::nullopt;
}

}  // namespace

ComparePage::ComparePage(app::OrvaneViewModel& model, DeskState& state, app::DeskPlayer& player, QWidget* parent)
    : DeskPageWidget(parent), model_(model), state_(state), player_(player) {
    setObjectName("comparePage");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(desk::title(QStringLiteral("Compare the same words"), this));
    empty_ = desk::body(QStringLiteral("Open a shoot with grouped, transcribed takes to compare their delivery."), this,
                        systemFont(13));
    empty_->setObjectName("compareEmpty");
    column->addWidget(empty_);

    body_ = new QWidget(this);
    auto* rows = new QVBoxLayout(body_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(14);
    group_ = desk::button({}, body_, "groupMenu");
    group_->setMenu(new QMenu(group_));
    rows->addWidget(group_, 0, Qt::AlignLeft);
    phrase_ = new QLineEdit(body_);
    phrase_->setObjectName("phraseField");
    phrase_->setPlaceholderText(QStringLiteral("Phrase to audition"));
    // textEdited fires only on the user's typing, not on setText, so the field updates made by
    // reload and refresh do not loop back here.
    connect(phrase_, &QLineEdit::textEdited, this, [this](const QString& text) {
        state_.phrase = text.toStdString();
        refreshTakes();
    });
    rows->addWidget(phrase_);
    rows->addWidget(desk::caption(QStringLiteral("Click the first and last word of a phrase, then use 1\u20139 to audition takes."), body_));
    auto* wordsHolder = new QWidget(body_);
    words_ = new QVBoxLayout(wordsHolder);
    words_->setContentsMargins(0, 0, 0, 0);
    rows->addWidget(wordsHolder);
    auto* takesHolder = new QWidget(body_);
    takes_ = new QVBoxLayout(takesHolder);
    takes_->setContentsMargins(0, 0, 0, 0);
    takes_->setSpacing(10);
    rows->addWidget(takesHolder);
    column->addWidget(body_);
    reload();
}

void ComparePage::reload() {
    // setText runs only when the text differs, so an unchanged field keeps its cursor.
    if (phrase_->text().toStdString() != state_.phrase) phrase_->setText(QString::fromStdString(state_.phrase));
    refresh();
}

void ComparePage::refresh() {
    const std::optional<TakeGroup> group = chosenGroup(model_);
    empty_->setVisible(!group);
    body_->setVisible(group.has_value());
    clearRows(words_);
    // With no group, the take rows and their keys are still cleared through refreshTakes.
    if (!group) {
        refreshTakes();
        return;
    }
    group_->setText(actionText(group->label));
    QMenu* menu = group_->menu();
    menu->clear();
    for (const TakeGroup& g : model_.session().takeGroups) {
        QAction* item = menu->addAction(actionText(g.label));
        // The id is copied so the menu action does not depend on the loop's group.
        const Uuid id = g.id;
        connect(item, &QAction::triggered, this, [this, id] {
            state_.phrase.clear();
            state_.firstWord.reset();
            phrase_->clear();
            model_.setSelectedTakeGroupID(id);
            // Chosen again, the same group still starts afresh.
            refresh();
        });
    }
    if (phrase_->text().toStdString() != state_.phrase) phrase_->setText(QString::fromStdString(state_.phrase));

    // Word buttons in as many columns of at least 76 pixels as the page is wide.
    auto* grid = new QWidget(words_->parentWidget());
    grid->setObjectName("wordGrid");
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 0, 0, 0);
    // Each column is counted as 84 pixels of a width of at least 440: a 600-pixel page gives 7
    // columns, and a 300-pixel page still gives 440 / 84 = 5.
    const int columns = std::max(1, std::max(width(), 440) / 84);
    const std::vector<std::string> list = Words::spaced(group->canonicalLine);
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
        auto* word = borderedButton(actionText(list[static_cast<std::size_t>(i)]), ControlSize::small, grid);
        word->setObjectName("wordButton");
        word->setMinimumWidth(76);
        // The word list is captured by value, because the buttons outlive this local vector.
        connect(word, &QPushButton::clicked, this, [this, list, i] {
            compare::clickWord(state_, list, i);
            phrase_->setText(QString::fromStdString(state_.phrase));
            refreshTakes();
        });
        // The words fill the grid row by row: with 5 columns, word 7 goes to row 1, column 2.
        cells->addWidget(word, i / columns, i % columns);
    }
    words_->addWidget(grid);
    refreshTakes();
}

void ComparePage::refreshTakes() {
    // The keys go with their rows: none may answer for a take that is no longer shown.
    for (QShortcut* key : keys_) {
        // Disabled at once, because deleteLater acts only once control is back in the event loop.
        key->setEnabled(false);
        key->deleteLater();
    }
    keys_.clear();
    clearRows(takes_);
    const std::optional<TakeGroup> group = chosenGroup(model_);
    if (!group) return;
    QWidget* holder = takes_->parentWidget();
    int number = 0;
    // number counts every take, including ones without a match, so key N always belongs to row N.
    for (const VideoClip& clip : model_.clips(*group)) {
        ++number;
        const auto range = ProductionMedia::phrase(state_.phrase, clip);
        auto* row = new QWidget(holder);
        row->setObjectName("takeRow");
        // A take where the phrase has no timed match gets a disabled row, and with it a disabled
        // button.
        row->setEnabled(range.has_value());
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        const QString label = number <= 9 ? QStringLiteral("%1 \u00B7 Audition").arg(number) : QStringLiteral("Audition");
        auto* audition = borderedButton(label, ControlSize::regular, row);
        audition->setObjectName("auditionButton");
        // The take and its range are captured by value, so the button and the key play what this
        // row shows even after the model changes.
        const VideoClip take = clip;
        const auto play = [this, take, range] {
            if (range) player_.play(take, range->first, range->second, false);
        };
        connect(audition, &QPushButton::clicked, this, play);
        layout->addWidget(audition);
        if (number <= 9) {
            // Qt's digit key codes are consecutive, so Key_0 + number gives keys 1 to 9; only the
            // first nine takes get a key.
            auto* key = new QShortcut(QKeySequence(Qt::Key_0 + number), this);
            key->setObjectName("auditionKey");
            key->setEnabled(range.has_value());
            connect(key, &QShortcut::activated, this, play);
            keys_.push_back(key);
        }
        auto* texts = new QVBoxLayout;
        texts->addWidget(plainLabel(qText(clip.fileName), systemFont(13), Qt::white, row));
        auto* when = desk::caption(range ? compare::range(*range) : QStringLiteral("No timed phrase match"), row, secondaryColour());
        when->setObjectName("phraseRange");
        texts->addWidget(when);
        layout->addLayout(texts, 1);
        takes_->addWidget(row);
    }
}

}  // namespace orvane::ui
