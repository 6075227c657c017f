import { invoke } from "./shell";

export const getUserData = () => invoke("get_user_data", {});
export const login = (email, password) => invoke("login", { email, password });
export const logout = () => invoke("logout", {});
export const getPendingUpdate = () => invoke("get_pending_update", {});

export const getTopics = () => invoke("get_topics", {});
export const toggleTopic = (topic) => invoke("toggle_topic", { topic });

export const addWord = (word, meaning, topic) => invoke("add_word", { word, meaning, topic });
export const getWords = ({ topicId, sortField, sortDirection, search }) =>
    invoke("get_words", { params: { topicId, sortField, sortDirection, search } });
export const updateWord = (id, word, meaning) => invoke("update_word", { id, word, meaning });
export const deleteWord = (id) => invoke("delete_word", { id });

export const getSettings = () => invoke("get_settings", {});
export const updateSettings = (intervalMinutes, isActive) =>
    invoke("update_settings", { intervalMinutes, isActive });
