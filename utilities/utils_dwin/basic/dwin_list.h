#ifndef DWIN_LIST_H
#define DWIN_LIST_H
/* Intrusive circular doubly linked list. Pages, widgets and parse records embed
 * a node as their first member, so the list needs no allocation of its own and
 * a record can be recovered from its node by a cast. A head whose `next` is
 * itself is an empty list. */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rt_list_node {
    struct rt_list_node *next;
    struct rt_list_node *prev;
} rt_list_t;

/* Makes `node` a list of its own (pointing to itself both ways). */
static inline void rt_list_init(rt_list_t *node)
{
    node->next = node;
    node->prev = node;
}

/* Links `node` just before `at`; before a head that appends at the tail. */
static inline void rt_list_insert_before(rt_list_t *at, rt_list_t *node)
{
    at->prev->next = node;
    node->prev = at->prev;
    at->prev = node;
    node->next = at;
}

/* Unlinks `node` and leaves it a list of its own, so removing twice is harmless. */
static inline void rt_list_remove(rt_list_t *node)
{
    node->next->prev = node->prev;
    node->prev->next = node->next;
    rt_list_init(node);
}

/* 1 when `head` holds no node (or `node` is linked nowhere), else 0. */
static inline int rt_list_isempty(const rt_list_t *head)
{
    return head->next == head;
}

#ifdef __cplusplus
}
#endif

#endif /* DWIN_LIST_H */
